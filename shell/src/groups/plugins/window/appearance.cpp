// The window's title, icon, theme and colours, and the pointer over it.
#include <cstring>

#include "plugins/window/commands.hpp"

namespace shell::plugins::window_commands {
namespace {

using window_values::toLogical;

void setTitle(Call& c) {
  const std::string title = c.args.string("value");
  // The readers record a problem in `args` and still hand back a value, so the value may be used
  // only after this check. A refused call counts as answered, which is why each handler just
  // returns here.
  if (c.refused()) return;
  gtk_window_set_title(c.gtk(), title.c_str());
  c.answer(nullptr);
}

void setIcon(Call& c) {
  auto icon = window_values::readIcon(c.args, "value");
  // readIcon gives nothing both for an absent or null value and for one whose problem it has
  // already reported. Asking ok() keeps the second case from being described as a missing
  // argument.
  if (!icon && c.args.ok()) c.args.fail("missing argument `value`");
  if (c.refused()) return;
  // Eight bits a sample with alpha gives the same four-byte pixels as the icon's own data, so the
  // rows can be copied unchanged. The autoptr drops this function's reference on return; the
  // window holds its own.
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // A pixbuf may pad its rows, so the two sides advance by different steps and one single copy
  // would skew the picture. For an icon 3 pixels wide, row 2 is read from byte 24 (2 × 3 × 4) and
  // written at 2 × stride.
  for (int row = 0; row < icon->height; ++row)
    std::memcpy(pixels + std::size_t(row) * stride, icon->rgba.data() + std::size_t(row) * icon->width * 4,
                std::size_t(icon->width) * 4);
  gtk_window_set_icon(c.gtk(), pixbuf);
  c.answer(nullptr);
}

void setTheme(Call& c) {
  const auto theme = window_values::readTheme(c.args, "value");
  if (c.refused()) return;
  // Null or an absent value arrives here as an empty optional and takes the window's own theme
  // away; the `theme` query then reports GTK's dark preference instead.
  c.target->setTheme(theme);
  c.answer(nullptr);
}

void setBackgroundColor(Call& c) {
  const auto colour = window_values::readColour(c.args, "value");
  if (c.refused()) return;
  // No colour: WebKit's own, opaque white.
  const Rgba value = colour.value_or(Rgba{255, 255, 255, 255});
  // GDK's channels run from 0 to 1. The divisor must be a double: 128 / 255.0 is about 0.5, while
  // integer division would turn everything below 255 into 0.
  GdkRGBA rgba{value.red / 255.0, value.green / 255.0, value.blue / 255.0, value.alpha / 255.0};
  webkit_web_view_set_background_color(c.target->webview(), &rgba);
  c.answer(nullptr);
}

void setCursorIcon(Call& c) {
  const std::string name = c.args.string("value");
  // The name is looked up only when a string was read, so a missing or mistyped value is reported
  // as that and not as an unknown cursor.
  if (c.args.ok() && !window_values::isCursorName(name))
    c.args.fail("invalid argument `value`: expected a CSS cursor name such as \"default\" or \"pointer\"");
  if (c.refused()) return;
  c.target->setCursor(name);
  c.answer(nullptr);
}

// Relative to the window's content, like the pointer positions its page sees.
void setCursorPosition(Call& c) {
  const auto position = window_values::readPosition(c.args, "value");
  if (!position && c.args.ok()) c.args.fail("missing argument `value`");
  if (c.refused()) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  // A widget has a GdkWindow only once it is realized, and the origin, display and screen below
  // are all taken from it.
  if (native == nullptr) return c.reject("the window is not shown");
  int x = 0, y = 0;
  // The origin is in logical root coordinates while the argument is physical, so only the argument
  // is converted. With the content at x = 100, a value of 300 at scale 2 warps the pointer to 100
  // + 150 = 250.
  gdk_window_get_origin(native, &x, &y);
  GdkDisplay* display = gdk_window_get_display(native);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_window_get_screen(native), x + toLogical(position->x, c.scale()),
                  y + toLogical(position->y, c.scale()));
  // Sends the buffered warp request to the display server now instead of whenever the main loop
  // next writes its queue.
  gdk_display_flush(display);
  c.answer(nullptr);
}

void setCursorVisible(Call& c) {
  const bool visible = c.args.boolean("value");
  if (c.refused()) return;
  c.target->setCursorVisible(visible);
  c.answer(nullptr);
}

// An empty input shape lets the pointer's events through to what lies below.
void setIgnoreCursorEvents(Call& c) {
  const bool ignore = c.args.boolean("value");
  if (c.refused()) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  if (native == nullptr) return c.reject("the window is not shown");
  // The two cases differ by null against empty: an empty region accepts input nowhere, while a
  // null region removes the shape and gives the whole window its input back.
  cairo_region_t* empty = ignore ? cairo_region_create() : nullptr;
  gdk_window_input_shape_combine_region(native, empty, 0, 0);
  // GDK does not take over the region, so the reference made above is dropped here.
  if (empty != nullptr) cairo_region_destroy(empty);
  c.answer(nullptr);
}

void requestUserAttention(Call& c) {
  const auto kind = c.args.optionalString("value");
  if (kind && *kind != "critical" && *kind != "informational")
    c.args.fail("invalid argument `value`: expected \"critical\", \"informational\" or null");
  if (c.refused()) return;
  // Both kinds set the same hint, as GTK has only one level of urgency. Null or an absent value
  // clears it.
  gtk_window_set_urgency_hint(c.gtk(), kind.has_value());
  c.answer(nullptr);
}

// Effects a Linux window manager has no way to be asked for: the arguments
// are checked, the request has no effect.
void setShadow(Call& c) {
  c.args.boolean("value");
  c.answer(nullptr);
}

void setBadgeCount(Call& c) {
  c.args.optionalInteger("value", 0, INT32_MAX);
  c.answer(nullptr);
}

void setProgressBar(Call& c) {
  const Json& value = c.args.value("value");
  if (!value.is_null() && !value.is_object()) c.args.fail("invalid argument `value`: expected an object");
  if (value.is_object()) {
    // The fields are checked by an Arguments of their own, so their messages name only `status` or
    // `progress` until nestedError adds the parent.
    Arguments inner(value);
    const auto status = inner.optionalString("status");
    inner.optionalInteger("progress", 0, 100);
    if (status && *status != "none" && *status != "normal" && *status != "indeterminate" && *status != "paused" &&
        *status != "error")
      inner.fail("invalid argument `status`: expected \"none\", \"normal\", \"indeterminate\", \"paused\" or \"error\"");
    // Puts the field's path into the message: a problem with `status` is reported for
    // `value.status`.
    if (!inner.ok()) c.args.fail(window_values::nestedError("value", inner.error()));
  }
  c.answer(nullptr);
}

void setTitleBarStyle(Call& c) {
  const std::string style = c.args.string("value");
  if (c.args.ok() && style != "visible" && style != "transparent" && style != "overlay")
    c.args.fail("invalid argument `value`: expected \"visible\", \"transparent\" or \"overlay\"");
  c.answer(nullptr);
}

// Nothing keeps other programs from capturing a window's pixels here: a
// request to protect them must not look granted.
void setContentProtected(Call& c) {
  const bool protect = c.args.boolean("value");
  if (c.refused()) return;
  // Only a request to protect is rejected. False asks for what already holds, so it succeeds.
  if (protect) return c.reject(kNotSupported);
  c.answer(nullptr);
}

// The fourth field says when a command is refused on Wayland. `request_user_attention` is refused
// there unless its value is null, since null only withdraws a request.
const Command kCommands[] = {
    {"set_title", setTitle, Addresses::Window},
    {"set_icon", setIcon, Addresses::Window, OnWayland::NotSupported},
    {"set_theme", setTheme, Addresses::Window},
    {"set_background_color", setBackgroundColor, Addresses::Window},
    {"set_cursor_icon", setCursorIcon, Addresses::Window},
    {"set_cursor_position", setCursorPosition, Addresses::Window, OnWayland::NotSupported},
    {"set_cursor_visible", setCursorVisible, Addresses::Window},
    {"set_ignore_cursor_events", setIgnoreCursorEvents, Addresses::Window},
    {"request_user_attention", requestUserAttention, Addresses::Window, OnWayland::NotSupportedUnlessNull},
    {"set_shadow", setShadow, Addresses::Window},
    {"set_badge_count", setBadgeCount, Addresses::Window},
    {"set_progress_bar", setProgressBar, Addresses::Window},
    {"set_title_bar_style", setTitleBarStyle, Addresses::Window},
    {"set_content_protected", setContentProtected, Addresses::Window},
};

}  // namespace

// The table has static storage, so the span stays valid after the call although the array's name
// is private to this file.
std::span<const Command> appearanceCommands() { return kCommands; }

}  // namespace shell::plugins::window_commands
