#pragma once
// C++ over the Objective-C runtime's C interface: the Cocoa window is written without
// Objective-C, so it compiles with any C++23 compiler (Zig's here, Xcode's clang on a Mac) and
// its glue also runs on Linux against GCC's Objective-C runtime, where the tests drive it with
// fake classes registered under the Apple names (tests/window/cocoa/).
//
// Every message goes through send() with a Selector that carries the method's exact C
// signature (apple_api.h declares them all): the runtime's dispatch function is cast to that
// signature, as the compiler does for an Objective-C message. On Apple silicon every message,
// those returning structures (CGRect) or doubles included, goes through plain objc_msgSend; GCC's
// runtime instead looks the method up (objc_msg_lookup) and the glue calls what it returns.
// Any thread may call these; what the messages do says which thread they need (AppKit: main).

// Apple's headers come with the SDK (Zig carries a copy); GCC's with libobjc-12-dev, which the
// build of the Linux tests defines ZEFRA_GNU_OBJC_RUNTIME for.
#include <objc/message.h>
#include <objc/runtime.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace zefra::window::cocoa {

#if !defined(ZEFRA_GNU_OBJC_RUNTIME) && !defined(__aarch64__) && !defined(__arm64__)
// x86_64 macOS returns structures and long doubles through objc_msgSend_stret/_fpret; the app
// is built for Apple silicon only.
#error "the Cocoa window is built for arm64 macOS only"
#endif

// Foundation's and CoreGraphics' scalar types on 64-bit systems.
using NSInteger = long;
using NSUInteger = unsigned long;
struct CGPoint {
  double x, y;
};
struct CGSize {
  double width, height;
};
/// A homogeneous aggregate of four doubles: passed and returned in d0-d3 on arm64.
struct CGRect {
  CGPoint origin;
  CGSize size;
};

/// A block (a closure in Apple's block ABI, blocks.h). Its own pointer type, so that a
/// signature says where a block goes, and its type encoding is "@?".
struct BlockLiteral;
using Block = BlockLiteral*;

/// An Objective-C class by name (apple_api.h names every one the window uses).
struct ClassName {
  const char* name;
};

/// A protocol by name; adopting it is best effort (see adopt_protocol).
struct ProtocolName {
  const char* name;
};

/// A selector with its method's exact C signature, without the receiver and _cmd:
/// Selector<id(id, NSUInteger)> is a method taking an object and an NSUInteger and returning
/// an object. Declared once (apple_api.h); send() and add_method() only accept matching types.
template <typename Signature>
struct Selector;
template <typename R, typename... A>
struct Selector<R(A...)> {
  const char* name;
  SEL sel() const { return sel_registerName(name); }
};

/// The class `name`, or Nil while no loaded library provides it.
inline Class class_named(ClassName name) { return objc_getClass(name.name); }

inline id as_object(Class c) { return reinterpret_cast<id>(c); }

/// Sends `selector` to `receiver` (an instance, or a class as_object'ed) with `args`, converted
/// to the declared parameter types. A message to nil returns a zero R, as in Objective-C.
template <typename R, typename... A>
R send(id receiver, Selector<R(A...)> selector, std::type_identity_t<A>... args) {
  using Fn = R (*)(id, SEL, A...);
  const SEL op = selector.sel();
#if !defined(ZEFRA_GNU_OBJC_RUNTIME)
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(&objc_msgSend));
#else
  if (receiver == nil) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(objc_msg_lookup(receiver, op)));
#endif
  return fn(receiver, op, args...);
}

/// A class message: send(NSString, stringWithUTF8String, "text").
template <typename R, typename... A>
R send(ClassName receiver, Selector<R(A...)> selector, std::type_identity_t<A>... args) {
  return send<R, A...>(as_object(class_named(receiver)), selector, args...);
}

// ---- Type encodings of the methods the window adds to its own classes --------------------

template <typename T>
struct Encoding;
template <>
struct Encoding<void> {
  static constexpr const char* text = "v";
};
template <>
struct Encoding<id> {
  static constexpr const char* text = "@";
};
template <>
struct Encoding<SEL> {
  static constexpr const char* text = ":";
};
template <>
struct Encoding<Block> {
  static constexpr const char* text = "@?";
};
template <>
struct Encoding<bool> {
  static constexpr const char* text = "B";
};
template <>
struct Encoding<signed char> {
  static constexpr const char* text = "c";
};
template <>
struct Encoding<unsigned char> {
  static constexpr const char* text = "C";
};
template <>
struct Encoding<NSInteger> {
  static constexpr const char* text = "q";
};
template <>
struct Encoding<NSUInteger> {
  static constexpr const char* text = "Q";
};
template <>
struct Encoding<int> {
  static constexpr const char* text = "i";
};
template <>
struct Encoding<double> {
  static constexpr const char* text = "d";
};
template <>
struct Encoding<CGRect> {
  static constexpr const char* text = "{CGRect={CGPoint=dd}{CGSize=dd}}";
};

/// "v@:@@" for void(id, SEL, id, id): what class_addMethod records for the method.
template <typename R, typename... A>
std::string method_encoding() {
  std::string text = Encoding<R>::text;
  text += "@:";
  ((text += Encoding<A>::text), ...);
  return text;
}

// ---- Classes the window defines at run time (delegates, menu targets) --------------------

/// A class being defined: made with objc_allocateClassPair, given methods and protocols, and
/// registered once. Main thread, once per class name.
class ClassBuilder {
 public:
  /// Starts `name` as a subclass of `super`; fails when `name` exists already or `super` is
  /// not loaded.
  ClassBuilder(ClassName super, const char* name)
      : cls_(class_named(super) ? objc_allocateClassPair(class_named(super), name, 0) : Nil) {}
  ClassBuilder(const ClassBuilder&) = delete;
  ClassBuilder& operator=(const ClassBuilder&) = delete;

  bool valid() const { return cls_ != Nil; }

  /// Adds `imp` as the method for `selector`; its parameters after self and _cmd must be the
  /// selector's.
  template <typename R, typename... A>
  bool add_method(Selector<R(A...)> selector, R (*imp)(id, SEL, A...)) {
    const std::string types = method_encoding<R, A...>();
    return cls_ && class_addMethod(cls_, selector.sel(),
                                   reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(imp)),
                                   types.c_str());
  }

  /// Declares conformance to `protocol` when the runtime knows it. Apple's runtime knows a
  /// framework's protocols once the framework is loaded; the frameworks never check
  /// conformance of delegates (they ask respondsToSelector:), so a missing one is harmless.
  void adopt_protocol(ProtocolName protocol) {
    if (!cls_) return;
    if (Protocol* p = objc_getProtocol(protocol.name)) class_addProtocol(cls_, p);
  }

  /// One pointer-sized instance variable holding the C++ object the instance serves.
  bool add_owner_slot() {
    return cls_ && class_addIvar(cls_, kOwnerSlot, sizeof(void*), alignof_log2(), "^v");
  }

  /// Registers the class; the builder is spent. Nil when it was never valid.
  Class finish() {
    if (cls_) objc_registerClassPair(cls_);
    return std::exchange(cls_, Nil);
  }

  static constexpr const char* kOwnerSlot = "zefraOwner";

 private:
  static constexpr unsigned char alignof_log2() {
    unsigned char n = 0;
    for (std::size_t a = alignof(void*); a > 1; a >>= 1) ++n;
    return n;
  }
  Class cls_;
};

/// The C++ object stored in `object`'s owner slot (ClassBuilder::add_owner_slot).
inline void* owner_of(id object) {
  if (!object) return nullptr;
  Ivar slot = class_getInstanceVariable(object_getClass(object), ClassBuilder::kOwnerSlot);
  if (!slot) return nullptr;
  return *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + ivar_getOffset(slot));
}

inline void set_owner(id object, void* owner) {
  Ivar slot = class_getInstanceVariable(object_getClass(object), ClassBuilder::kOwnerSlot);
  if (!slot) return;
  *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + ivar_getOffset(slot)) = owner;
}

}  // namespace zefra::window::cocoa
