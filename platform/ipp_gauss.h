#pragma once

#include "platform/ipp_core.h"
