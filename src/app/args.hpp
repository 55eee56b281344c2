#pragma once

// The argument reader lives in core, so the window library decodes its operations with it too.
#include "core/args.hpp"
