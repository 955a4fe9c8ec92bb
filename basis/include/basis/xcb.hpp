#pragma once
// xcb handles, owned: a connection is disconnected and a reply freed when its holder goes.

#include "basis/griff.hpp"
#include "basis/libc.hpp"

#include <xcb/xcb.h>

namespace basis {

using XcbVerbindung = Griff<xcb_connection_t, xcb_disconnect>;
template <class T>
using XcbAntwort = CSpeicher<T>;

}  // namespace basis
