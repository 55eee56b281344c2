#pragma once

// The commands read their arguments with core's reader, as the phone's words do.
#include "core/args.hpp"
