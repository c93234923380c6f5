/*
 * Deleters that let a unique_ptr give back a GObject reference, or free a GLib-allocated string,
 * when it goes out of scope.
 */
#pragma once
// Owns one reference to a GObject.
#include <glib-object.h>

#include <memory>

namespace veltrano {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p != nullptr) g_object_unref(p);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace veltrano
