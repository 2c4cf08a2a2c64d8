#pragma once
// Blocks (Apple's closures) across the C++ boundary, in the block ABI Apple's compilers use and
// LLVM's blocks runtime (libBlocksRuntime, the Linux tests) implements too.
// - call_block: calls a block a framework handed over (a decision handler, a completion
//   handler) through its invoke pointer, with the block's exact parameter types.
// - make_block: a heap block owning a C++ callable, for a framework method that takes a
//   completion handler or an event handler. The receiver copies it (_Block_copy) to keep it; the maker drops its
//   own reference with release_block right after the call.
// Main thread, like the messages the blocks go with.

#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "window/cocoa/objc_runtime.h"

extern "C" {
// The block runtime's own entry points: libSystem on macOS, libBlocksRuntime on Linux.
void* _Block_copy(const void* block);
void _Block_release(const void* block);
extern void* _NSConcreteMallocBlock[32];
}

namespace zefra::window::cocoa {

// Block flags (Apple's Block_private.h, LLVM's BlocksRuntime/Block_private.h).
inline constexpr int kBlockNeedsFree = 1 << 24;
inline constexpr int kBlockHasCopyDispose = 1 << 25;
// The descriptor carries the block's Objective-C type encoding after copy and dispose.
inline constexpr int kBlockHasSignature = 1 << 30;
// The reference count lives in the low bits of the flags. Apple's libclosure counts in steps of
// two (bit 0 marks a block being deallocated); LLVM's libBlocksRuntime counts in steps of one.
#if !defined(ZEFRA_GNU_OBJC_RUNTIME)
inline constexpr int kBlockOneReference = 2;
#else
inline constexpr int kBlockOneReference = 1;
#endif

struct BlockDescriptor {
  unsigned long reserved;
  unsigned long size;
  void (*copy)(void* dst, const void* src);
  void (*dispose)(const void* block);
  const char* signature;  // with kBlockHasSignature
};

/// The type encoding clang records for a block invoked as R(A...): the return type, the size
/// of the arguments, then each argument with its offset, the block itself first ("@?0"); an
/// argument smaller than an int takes an int's room. void(id, id) is "v24@?0@8@16".
template <typename R, typename... A>
std::string block_signature() {
  std::string args = std::string(Encoding<Block>::text) + "0";
  std::size_t offset = sizeof(void*);
  ((args += std::string(Encoding<A>::text) + std::to_string(offset),
    offset += sizeof(A) < sizeof(int) ? sizeof(int) : sizeof(A)),
   ...);
  return std::string(Encoding<R>::text) + std::to_string(offset) + args;
}

struct BlockHeader {
  void* isa;
  int flags;
  int reserved;
  void* invoke;
  BlockDescriptor* descriptor;
};

/// Calls `block` with `args`; the block's parameters must be exactly A... (apple_api.h declares
/// each handler's type). A null block is not called.
template <typename R = void, typename... A>
R call_block(Block block, A... args) {
  if (block == nullptr) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  auto* header = reinterpret_cast<BlockHeader*>(block);
  return reinterpret_cast<R (*)(Block, A...)>(header->invoke)(block, args...);
}

/// A heap block holding `F`, invoked as R(A...).
template <typename F, typename R, typename... A>
struct HeapBlock {
  BlockHeader header;
  F fn;

  static R invoke(HeapBlock* self, A... args) { return self->fn(args...); }
  // Never called for a block already on the heap: copying one only counts a reference.
  static void copy(void*, const void*) {}
  // The last release: the block runtime frees the memory after this.
  static void dispose(const void* block) {
    static_cast<HeapBlock*>(const_cast<void*>(block))->fn.~F();
  }
  static BlockDescriptor* descriptor() {
    static const std::string signature = block_signature<R, A...>();
    static BlockDescriptor d{0, sizeof(HeapBlock), &copy, &dispose, signature.c_str()};
    return &d;
  }
};

template <typename Signature>
struct BlockMaker;
template <typename R, typename... A>
struct BlockMaker<R(A...)> {
  template <typename F>
  static Block make(F fn) {
    using B = HeapBlock<F, R, A...>;
    void* memory = std::malloc(sizeof(B));
    if (memory == nullptr) throw std::bad_alloc();
    auto* block = static_cast<B*>(memory);
    block->header.isa = static_cast<void*>(_NSConcreteMallocBlock);
    block->header.flags =
        kBlockNeedsFree | kBlockHasCopyDispose | kBlockHasSignature | kBlockOneReference;
    block->header.reserved = 0;
    block->header.invoke = reinterpret_cast<void*>(&B::invoke);
    block->header.descriptor = B::descriptor();
    new (&block->fn) F(std::move(fn));
    return reinterpret_cast<Block>(block);
  }
};

/// A heap block with one reference (the caller's) that runs `fn(args...)` when invoked as a
/// block of `Signature` (void(id, id), id(id), ...). Release it with release_block once it is
/// handed over.
template <typename Signature, typename F>
Block make_block(F fn) {
  return BlockMaker<Signature>::make(std::move(fn));
}

/// Drops one reference to `block`; the last one destroys the callable and frees the block.
inline void release_block(Block block) {
  if (block != nullptr) _Block_release(block);
}

/// Keeps `block` beyond the call that handed it over (a framework's completion handler the
/// answer comes to later). Balance with release_block.
inline Block retain_block(Block block) {
  return block == nullptr ? nullptr : static_cast<Block>(_Block_copy(block));
}

}  // namespace zefra::window::cocoa
