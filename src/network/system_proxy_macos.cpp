#include <dlfcn.h>

#include <cstdint>

#include "network/mac_proxy_table.h"
#include "network/system_proxy.h"

// The network preferences' proxy dictionary, read through the two system frameworks opened at
// run time: only the calls below are declared, so no SDK header is needed to build this file.

namespace zefra::network {
namespace {

using CFTypeRef = const void*;
using CFStringRef = const void*;
using CFDictionaryRef = const void*;
using CFArrayRef = const void*;
using CFNumberRef = const void*;
using CFIndex = long;
using CFTypeID = unsigned long;
constexpr std::uint32_t kUtf8 = 0x08000100;  // kCFStringEncodingUTF8
constexpr CFIndex kIntType = 9;              // kCFNumberIntType

struct Frameworks {
  void* cf = dlopen("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
                    RTLD_LAZY | RTLD_LOCAL);
  void* sc =
      dlopen("/System/Library/Frameworks/SystemConfiguration.framework/SystemConfiguration",
             RTLD_LAZY | RTLD_LOCAL);
  template <typename F>
  F cf_call(const char* name) const {
    return cf ? reinterpret_cast<F>(dlsym(cf, name)) : nullptr;
  }

  CFDictionaryRef (*copy_proxies)(const void*) =
      sc ? reinterpret_cast<CFDictionaryRef (*)(const void*)>(
               dlsym(sc, "SCDynamicStoreCopyProxies"))
         : nullptr;
  CFStringRef (*make_string)(const void*, const char*, std::uint32_t) =
      cf_call<CFStringRef (*)(const void*, const char*, std::uint32_t)>(
          "CFStringCreateWithCString");
  CFTypeRef (*get_value)(CFDictionaryRef, const void*) =
      cf_call<CFTypeRef (*)(CFDictionaryRef, const void*)>("CFDictionaryGetValue");
  CFTypeID (*type_of)(CFTypeRef) = cf_call<CFTypeID (*)(CFTypeRef)>("CFGetTypeID");
  CFTypeID (*string_type)() = cf_call<CFTypeID (*)()>("CFStringGetTypeID");
  CFTypeID (*number_type)() = cf_call<CFTypeID (*)()>("CFNumberGetTypeID");
  CFTypeID (*array_type)() = cf_call<CFTypeID (*)()>("CFArrayGetTypeID");
  bool (*string_text)(CFStringRef, char*, CFIndex, std::uint32_t) =
      cf_call<bool (*)(CFStringRef, char*, CFIndex, std::uint32_t)>("CFStringGetCString");
  bool (*number_value)(CFNumberRef, CFIndex, void*) =
      cf_call<bool (*)(CFNumberRef, CFIndex, void*)>("CFNumberGetValue");
  CFIndex (*array_count)(CFArrayRef) = cf_call<CFIndex (*)(CFArrayRef)>("CFArrayGetCount");
  CFTypeRef (*array_at)(CFArrayRef, CFIndex) =
      cf_call<CFTypeRef (*)(CFArrayRef, CFIndex)>("CFArrayGetValueAtIndex");
  void (*release)(CFTypeRef) = cf_call<void (*)(CFTypeRef)>("CFRelease");

  bool usable() const {
    return copy_proxies && make_string && get_value && type_of && string_type && number_type &&
           array_type && string_text && number_value && array_count && array_at && release;
  }
};

const Frameworks& frameworks() {
  static const Frameworks f;  // opened once; the frameworks stay loaded for the process
  return f;
}

class Reader {
 public:
  Reader(const Frameworks& f, CFDictionaryRef dict) : f_(f), dict_(dict) {}

  CFTypeRef value(const char* key) const {
    CFStringRef name = f_.make_string(nullptr, key, kUtf8);
    if (name == nullptr) return nullptr;
    CFTypeRef v = f_.get_value(dict_, name);
    f_.release(name);
    return v;
  }
  std::optional<int> number(const char* key) const {
    CFTypeRef v = value(key);
    int out = 0;
    if (v == nullptr || f_.type_of(v) != f_.number_type() || !f_.number_value(v, kIntType, &out)) {
      return std::nullopt;
    }
    return out;
  }
  std::string text_of(CFTypeRef v) const {
    char buf[1024];
    if (v == nullptr || f_.type_of(v) != f_.string_type() ||
        !f_.string_text(v, buf, sizeof buf, kUtf8)) {
      return {};
    }
    return buf;
  }
  std::string text(const char* key) const { return text_of(value(key)); }
  std::vector<std::string> texts(const char* key) const {
    std::vector<std::string> out;
    CFTypeRef v = value(key);
    if (v == nullptr || f_.type_of(v) != f_.array_type()) return out;
    for (CFIndex i = 0, n = f_.array_count(v); i < n; ++i) out.push_back(text_of(f_.array_at(v, i)));
    return out;
  }
  MacProxyEntry entry(const char* enable, const char* host, const char* port) const {
    return {number(enable).value_or(0) != 0, text(host), number(port)};
  }

 private:
  const Frameworks& f_;
  CFDictionaryRef dict_;
};

}  // namespace

std::vector<std::string> system_proxies_for(std::string_view url) {
  const Frameworks& f = frameworks();
  if (!f.usable()) return {};
  CFDictionaryRef dict = f.copy_proxies(nullptr);
  if (dict == nullptr) return {};
  const Reader r(f, dict);
  MacProxyTable table;
  table.http = r.entry("HTTPEnable", "HTTPProxy", "HTTPPort");
  table.https = r.entry("HTTPSEnable", "HTTPSProxy", "HTTPSPort");
  table.socks = r.entry("SOCKSEnable", "SOCKSProxy", "SOCKSPort");
  table.pac_enabled = r.number("ProxyAutoConfigEnable").value_or(0) != 0;
  table.pac_url = r.text("ProxyAutoConfigURLString");
  table.exclude_simple_hostnames = r.number("ExcludeSimpleHostnames").value_or(0) != 0;
  table.exceptions = r.texts("ExceptionsList");
  f.release(dict);
  return mac_proxies_for(table, url);
}

}  // namespace zefra::network
