// The address-sanitizer build's leak check, told about GCC's Objective-C runtime: the method
// lists class_addMethod makes and what the runtime sets up when it loads (__objc_exec_class)
// live as long as their classes, in tables the leak checker cannot follow. The runtime is
// built without frame pointers, so only the slow unwinder finds those callers; the program is
// small enough for it. Every other allocation is checked as in the rest of the suite. Read by
// the sanitizer runtime at start-up (before gtest lists or runs a case); other builds ignore it.

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:class_addMethod\n"
         "leak:__objc_exec_class\n";
}
