#pragma once

// The generated C header names a parameter "namespace", a C++ keyword.
#include <wayland-client.h>
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
