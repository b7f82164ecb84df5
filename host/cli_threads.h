// How many threads of this process could not be started for want of memory or other
// resources (address space, process limits) since it began.
//
// The plug-in reports every exception as -1, also the one its parallel loops raise
// when a worker thread cannot start. The command's own pthread_create, exported from
// the executable, stands in front of the C library's for every module of the process
// (the plug-in's, the C++ library's) and counts the calls that fail with EAGAIN or
// ENOMEM, so that the command can tell such a -1 from the others.
#pragma once

namespace cli {

long ThreadStartFailures();

}  // namespace cli
