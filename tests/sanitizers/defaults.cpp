// What the sanitizers do in a unit test: leaks and undefined behaviour fail
// the test, and the memory that GTK's libraries keep on purpose until the
// process ends is not reported as a leak.
extern "C" {

// The slow unwinder: GTK's libraries are built without frame pointers, so
// the fast one stops at their first frame and a leak could not be told from
// ours by where it was made.
const char* __asan_default_options() {
  return "detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_suppressions() {
  return
      // fontconfig's configuration, its parsed XML and the patterns pango's
      // font map matched: a cache held for the life of the process.
      "leak:libfontconfig.so\n"
      // The accessibility bridge that GTK loads at start keeps its bus
      // connection and names until exit.
      "leak:libatk-bridge-2.0.so\n"
      // Made inside JavaScriptCore, which only WebKit calls: the script
      // engine's own structures for a web view's worlds, kept by a VM that
      // WebKit does not tear down before exit. A web view that we leaked
      // would still show, as the GObject made by GLib for it.
      "leak:libjavascriptcoregtk-4.1.so\n";
}
}
