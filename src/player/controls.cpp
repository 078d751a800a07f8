// The control models are header-only; this keeps the header compiling on its own.
#include "player/controls.h"
