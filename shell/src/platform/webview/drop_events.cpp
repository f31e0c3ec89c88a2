#include "webview/drop_events.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/glib_ownership.hpp"
#include "core/idle.hpp"
#include "webview/drop_payload.hpp"

namespace shell::webview {
namespace {

// The drag being reported. GTK tells a destination when a drag moves over
// it, leaves it, or drops (after a leave); its URIs come later, when asked for.
struct Drag {
  GObjectPtr<GdkDragContext> context;
  DroppedItems items;
  bool haveItems = false;
  bool entered = false;  // the page heard "drag-enter"
  bool dropping = false;
  int x = 0;
  int y = 0;
};

struct DropWatch {
  WebKitWebView* view;
  DropEmitter emit;
  Drag drag;
  std::vector<GObjectPtr<GdkDragContext>> awaiting;  // drags whose data was asked for
  guint pendingLeave = 0;
};

GdkAtom uriList() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offersUriList(GdkDragContext* drag) {
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uriList()) return true;
  return false;
}

bool takesOver(const DropWatch& watch, GdkDragContext* drag) {
  if (drag == watch.drag.context.get()) return true;
  return gtk_drag_get_source_widget(drag) != GTK_WIDGET(watch.view) && offersUriList(drag);
}

void endDrag(DropWatch& watch) {
  if (watch.pendingLeave != 0) g_source_remove(std::exchange(watch.pendingLeave, 0));
  watch.drag = Drag{};
}

void startDrag(DropWatch& watch, GdkDragContext* drag, guint time) {
  endDrag(watch);
  watch.drag.context = addReference(drag);
  watch.awaiting.push_back(addReference(drag));
  gtk_drag_get_data(GTK_WIDGET(watch.view), drag, uriList(), time);
}

void enter(DropWatch& watch) {
  Drag& drag = watch.drag;
  if (drag.entered) return;
  drag.entered = true;
  watch.emit(kDragEnter, itemsPayload(drag.items, drag.x, drag.y));
}

void finishDrop(DropWatch& watch, guint time) {
  enter(watch);
  watch.emit(kDragDrop, itemsPayload(watch.drag.items, watch.drag.x, watch.drag.y));
  gtk_drag_finish(watch.drag.context.get(), TRUE, FALSE, time);
  endDrag(watch);
}

// A drop only tells the page: a handler that throws is logged, and at
// worst the page misses some of one drag's events (the next drag starts
// afresh). Where GTK wants an answer, a throw leaves the drag to WebKit.
gboolean onMotion(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  return guarded("the drag-motion handler", OnThrow::Log, FALSE, [&]() -> gboolean {
    if (!takesOver(watch, drag)) return FALSE;
    if (drag != watch.drag.context.get()) startDrag(watch, drag, time);
    if (watch.pendingLeave != 0) g_source_remove(std::exchange(watch.pendingLeave, 0));  // it came back
    watch.drag.x = x;
    watch.drag.y = y;
    if (watch.drag.entered) watch.emit(kDragOver, positionPayload(x, y));
    const GdkDragAction offered = gdk_drag_context_get_actions(drag);
    gdk_drag_status(drag, (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(drag),
                    time);
    return TRUE;
  });
}

void onDataReceived(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint, guint time,
                    gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  auto asked = std::find_if(watch.awaiting.begin(), watch.awaiting.end(),
                           [&](const auto& awaited) { return awaited.get() == drag; });
  if (asked == watch.awaiting.end()) return;  // WebKit's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  watch.awaiting.erase(asked);  // `drag` itself lives on: GTK holds it for the call
  if (drag != watch.drag.context.get()) return;  // a drag that has left already
  gchar** uris = gtk_selection_data_get_uris(selection);
  guarded("the drag-data-received handler", OnThrow::Log, [&] {
    watch.drag.items = sortDroppedUris(std::vector<std::string>(uris, uris + (uris ? g_strv_length(uris) : 0)));
    watch.drag.haveItems = true;
    enter(watch);
    if (watch.drag.dropping) finishDrop(watch, time);
  });
  g_strfreev(uris);
}

void leftForGood(DropWatch& watch) {
  watch.pendingLeave = 0;
  if (watch.drag.entered) watch.emit(kDragLeave, nullptr);
  endDrag(watch);
}

// GTK says "leave" just before "drop" too: it is only a leave if no drop
// follows in the same turn of the loop.
void onLeave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (drag != watch.drag.context.get()) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  guarded("the drag-leave handler", OnThrow::Log, [&] {
    if (watch.pendingLeave == 0)
      watch.pendingLeave = runWhenIdle(G_PRIORITY_DEFAULT_IDLE, "a drag's leave", OnThrow::Log,
                                       [&watch] { leftForGood(watch); });
  });
}

gboolean onDrop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (drag != watch.drag.context.get()) return FALSE;
  if (watch.pendingLeave != 0) g_source_remove(std::exchange(watch.pendingLeave, 0));
  watch.drag.x = x;
  watch.drag.y = y;
  watch.drag.dropping = true;
  if (watch.drag.haveItems) guarded("the drag-drop handler", OnThrow::Log, [&] { finishDrop(watch, time); });
  return TRUE;
}

void forget(gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  endDrag(*watch);
  delete watch;
}

}  // namespace

void reportDrops(WebKitWebView* view, DropEmitter emit) {
  auto* watch = new DropWatch{view, std::move(emit), {}, {}, 0};
  g_object_set_data_full(G_OBJECT(view), "shell-drop-watch", watch, forget);
  g_signal_connect(view, "drag-motion", G_CALLBACK(onMotion), watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDataReceived), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(onLeave), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDrop), watch);
}

}  // namespace shell::webview
