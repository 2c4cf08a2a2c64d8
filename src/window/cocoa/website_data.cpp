#include "window/cocoa/website_data.h"

#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/foundation.h"

namespace zefra::window::cocoa {

std::string shell_cookie_header(const ShellCookie& cookie) {
  // Lax, not Strict: the window's first visit to the studio is a navigation the launcher
  // page (the app scheme, another site) starts, and a Strict cookie would not go with it.
  // No Expires or Max-Age: a cookie for this run only, never written to disk.
  return cookie.name + "=" + cookie.value + "; Path=/; HttpOnly; SameSite=Lax";
}

void add_shell_cookie(const ShellCookie& cookie, std::function<void()> done) {
  // Made the way a response's header makes it, so every attribute is the header's own
  // spelling (HttpOnly has no key of its own among NSHTTPCookie's properties).
  const Owned key = ns_string("Set-Cookie");
  const Owned value = ns_string(shell_cookie_header(cookie));
  const id keys[] = {key.get()};
  const id values[] = {value.get()};
  id fields = send(apple::NSDictionary, apple::dictionaryWithObjects_forKeys_count, values, keys,
                   NSUInteger{1});
  const Owned url = ns_url("http://" + cookie.host + "/");
  id made = url ? send(apple::NSHTTPCookie, apple::cookiesWithResponseHeaderFields_forURL, fields,
                       url.get())
                : nil;
  id store = send(send(apple::WKWebsiteDataStore, apple::defaultDataStore), apple::httpCookieStore);
  if (made == nil || send(made, apple::count) == 0 || store == nil) {
    if (done) done();
    return;
  }
  // WebKit copies the block and runs it once the cookie is stored; this reference is dropped
  // right away.
  Block block = make_block<void()>([done = std::move(done)] {
    if (done) done();
  });
  send(store, apple::setCookie_completionHandler, send(made, apple::objectAtIndex, NSUInteger{0}),
       block);
  release_block(block);
}

void clear_website_data(std::function<void()> done) {
  id store = send(apple::WKWebsiteDataStore, apple::defaultDataStore);
  id types = send(apple::WKWebsiteDataStore, apple::allWebsiteDataTypes);
  id since = send(apple::NSDate, apple::distantPast);
  if (store == nil || types == nil || since == nil) {
    if (done) done();
    return;
  }
  // WebKit copies the block and runs it once the data is removed; this reference is dropped
  // right away.
  Block block = make_block<void()>([done = std::move(done)] {
    if (done) done();
  });
  send(store, apple::removeDataOfTypes_modifiedSince_completionHandler, types, since, block);
  release_block(block);
}

}  // namespace zefra::window::cocoa
