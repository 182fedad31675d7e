#pragma once

// The generated C header names a parameter "namespace", a C++ keyword.
#include <wayland-client.h>
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

// Destroys a layer surface and then its wl_surface, as the protocol asks, and forgets both.
inline void destroyLayerSurface(zwlr_layer_surface_v1 *&layer, wl_surface *&surface) {
    if (layer) {
        zwlr_layer_surface_v1_destroy(layer);
        layer = nullptr;
    }
    if (surface) {
        wl_surface_destroy(surface);
        surface = nullptr;
    }
}
