#include "window/cocoa/foundation.h"

#include "window/cocoa/apple_api.h"

namespace zefra::window::cocoa {

void Owned::reset() {
  if (object_ != nil) send(std::exchange(object_, nil), apple::release);
}

Owned make_object(ClassName cls) {
  return Owned(send(send(cls, apple::alloc), apple::init));
}

Owned retained(id object) { return Owned(object ? send(object, apple::retain) : nil); }

Owned ns_string(std::string_view text) {
  id fresh = send(apple::NSString, apple::alloc);
  return Owned(send(fresh, apple::initWithBytes_length_encoding,
                    static_cast<const void*>(text.data()), text.size(),
                    apple::kNSUTF8StringEncoding));
}

std::string to_string(id ns_string) {
  if (ns_string == nil) return {};
  const char* text = send(ns_string, apple::UTF8String);
  return text ? std::string(text) : std::string();
}

Owned ns_url(std::string_view address) {
  const Owned text = ns_string(address);
  return retained(send(apple::NSURL, apple::URLWithString, text.get()));
}

std::string url_text(id ns_url) {
  return ns_url ? to_string(send(ns_url, apple::absoluteString)) : std::string();
}

std::vector<std::string> missing_classes(std::span<const ClassName> classes) {
  std::vector<std::string> missing;
  for (const ClassName& c : classes) {
    if (class_named(c) == Nil) missing.emplace_back(c.name);
  }
  return missing;
}

AutoreleasePool::AutoreleasePool()
    : pool_(send(send(apple::NSAutoreleasePool, apple::alloc), apple::init)) {}

AutoreleasePool::~AutoreleasePool() {
  if (pool_ != nil) send(pool_, apple::drain);
}

}  // namespace zefra::window::cocoa
