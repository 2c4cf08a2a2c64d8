#include "fake_cocoa.h"

#include "window/cocoa/web_proxy.h"

#include <cstring>
#include <deque>
#include <memory>

namespace zefra::window::cocoa::fake {
namespace {

struct ObjectData {
  std::map<std::string, id> objects;
  std::map<std::string, long> ints;
  std::string text;          // NSString, NSURL (address), NSData (bytes)
  std::vector<id> items;     // NSMenu
  std::map<std::string, std::string> entries;  // NSDictionary
  long retains = 1;
};

struct World {
  std::map<id, ObjectData> objects;
  // Every object made stays reachable here until the process ends.
  std::deque<id> all;
  std::vector<std::string> calls;
  long modal_answer = 1000;
  std::optional<std::string> field_text;
  long panel_answer = 0;
  std::vector<std::string> panel_urls;
  Block script_completion = nullptr;
  Block sheet_completion = nullptr;
  Block key_monitor = nullptr;
  Block cookie_completion = nullptr;
  Block clear_completion = nullptr;
  id data_store = nil, cookie_store = nil;
  id application = nil, workspace = nil, pasteboard = nil, page_world = nil, panel = nil;
  id event_manager = nil;
  std::vector<WebProxyPlan> proxy_plans;
};

World& world() {
  static World* w = new World();
  return *w;
}

ObjectData& data(id object) { return world().objects[object]; }

std::string describe(id object) {
  if (object == nil) return "nil";
  auto it = world().objects.find(object);
  if (it != world().objects.end() && !it->second.text.empty()) return it->second.text;
  return std::string("<") + class_getName(object_getClass(object)) + ">";
}

void note(SEL op, const std::string& args) {
  world().calls.push_back(std::string(sel_getName(op)) + (args.empty() ? "" : " " + args));
}

id make(Class cls) {
  id object = class_createInstance(cls, 0);
  world().all.push_back(object);
  data(object);
  return object;
}

Class meta(Class cls) { return object_getClass(reinterpret_cast<id>(cls)); }

template <typename F>
void method(Class cls, const char* name, F* fn, const char* types) {
  class_addMethod(cls, sel_registerName(name), reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(fn)),
                  types);
}

// ---- Generic methods -----------------------------------------------------------------------
id m_alloc(id self, SEL) { return make(reinterpret_cast<Class>(self)); }
id m_self(id self, SEL) { return self; }
id m_retain(id self, SEL) {
  ++data(self).retains;
  return self;
}
void m_release(id self, SEL) { --data(self).retains; }
BOOL m_is_kind(id self, SEL, Class cls) {
  for (Class c = object_getClass(self); c != Nil; c = class_getSuperclass(c)) {
    if (c == cls) return 1;
  }
  return 0;
}
id m_get(id self, SEL op) { return data(self).objects[sel_getName(op)]; }
long m_get_int(id self, SEL op) { return data(self).ints[sel_getName(op)]; }
BOOL m_get_bool(id self, SEL op) { return data(self).ints[sel_getName(op)] != 0 ? 1 : 0; }
void m_set(id self, SEL op, id value) {
  note(op, describe(value));
  data(self).objects[sel_getName(op)] = value;
}
void m_set2(id self, SEL op, id a, id b) {
  note(op, describe(a) + " " + describe(b));
  data(self).objects[sel_getName(op)] = a;
  data(self).objects[std::string(sel_getName(op)) + "#2"] = b;
}
void m_set_int(id self, SEL op, unsigned long value) {
  note(op, std::to_string(value));
  data(self).ints[sel_getName(op)] = static_cast<long>(value);
}
void m_set_bool(id self, SEL op, BOOL value) {
  note(op, value ? "YES" : "NO");
  data(self).ints[sel_getName(op)] = value;
}
void m_action(id self, SEL op) {
  note(op, "");
  data(self).ints[sel_getName(op)] += 1;
}
id m_shared(id self, SEL op) {
  id& slot = std::strcmp(sel_getName(op), "sharedApplication") == 0 ? world().application
             : std::strcmp(sel_getName(op), "sharedWorkspace") == 0  ? world().workspace
             : std::strcmp(sel_getName(op), "generalPasteboard") == 0 ? world().pasteboard
             : std::strcmp(sel_getName(op), "sharedAppleEventManager") == 0 ? world().event_manager
                                                                       : world().page_world;
  if (slot == nil) slot = make(reinterpret_cast<Class>(self));
  return slot;
}

BOOL m_responds(id self, SEL, SEL asked) {
  return class_respondsToSelector(object_getClass(self), asked) ? 1 : 0;
}
BOOL m_instances_respond(id self, SEL, SEL asked) {
  return class_respondsToSelector(reinterpret_cast<Class>(self), asked) ? 1 : 0;
}
id m_pool_init(id self, SEL) {
  note(sel_registerName("pool"), "");
  return self;
}
id m_number(id cls, SEL, BOOL value) {
  id n = make(reinterpret_cast<Class>(cls));
  data(n).text = value ? "YES" : "NO";
  return n;
}
id m_array_with(id cls, SEL, id object) {
  id list = make(reinterpret_cast<Class>(cls));
  data(list).items.push_back(object);
  return list;
}
void m_set_handler(id self, SEL op, id handler, SEL action, unsigned int cls, unsigned int event) {
  note(op, describe(handler) + " " + sel_getName(action) + " " + std::to_string(cls) + " " +
               std::to_string(event));
  data(self).objects["handler"] = handler;
}
void m_remove_handler(id, SEL op, unsigned int cls, unsigned int event) {
  note(op, std::to_string(cls) + " " + std::to_string(event));
}
id m_alert_init(id self, SEL) {
  // An NSAlert's panel: the window its first responder is set on.
  data(self).objects["window"] = make(objc_getClass("NSWindow"));
  return self;
}
id m_save_panel(id cls, SEL) {
  world().panel = make(reinterpret_cast<Class>(cls));
  return world().panel;
}
long m_save_run(id self, SEL op) {
  note(op, "save panel");
  if (!world().panel_urls.empty()) data(self).objects["URL"] = url(world().panel_urls[0]);
  return world().panel_answer;
}
id m_config_store(id self, SEL) {
  id& store = data(self).objects["websiteDataStore"];
  if (store == nil) store = make(objc_getClass("WKWebsiteDataStore"));
  return store;
}

// ---- Foundation ----------------------------------------------------------------------------
id m_string_init(id self, SEL, const void* bytes, unsigned long length, unsigned long) {
  data(self).text.assign(static_cast<const char*>(bytes), length);
  return self;
}
const char* m_utf8(id self, SEL) { return data(self).text.c_str(); }
id m_url_with_string(id cls, SEL, id text) {
  if (data(text).text.empty()) return nil;  // NSURL refuses what is no address
  id u = make(reinterpret_cast<Class>(cls));
  data(u).text = data(text).text;
  return u;
}
id m_file_url(id cls, SEL, id path, BOOL) {
  id u = make(reinterpret_cast<Class>(cls));
  data(u).text = "file://" + data(path).text;
  return u;
}
id m_absolute(id self, SEL) { return string(data(self).text); }
id m_url_path(id self, SEL) {
  const std::string& t = data(self).text;
  const auto scheme = t.find("://");
  if (scheme == std::string::npos) return string("");
  const auto slash = t.find('/', scheme + 3);
  return string(slash == std::string::npos ? "" : t.substr(slash));
}
id m_request_with_url(id cls, SEL, id u) {
  id r = make(reinterpret_cast<Class>(cls));
  data(r).objects["URL"] = u;
  data(r).text = data(u).text;
  return r;
}
id m_data(id cls, SEL, const void* bytes, unsigned long length) {
  id d = make(reinterpret_cast<Class>(cls));
  data(d).text.assign(static_cast<const char*>(bytes), length);
  return d;
}
id m_dictionary(id cls, SEL, const id* values, const id* keys, unsigned long n) {
  id d = make(reinterpret_cast<Class>(cls));
  for (unsigned long i = 0; i < n; ++i) data(d).entries[data(keys[i]).text] = data(values[i]).text;
  return d;
}
id m_http_response(id self, SEL, id u, long status, id, id headers) {
  data(self).objects["URL"] = u;
  data(self).objects["headers"] = headers;
  data(self).ints["statusCode"] = status;
  return self;
}
id m_json(id, SEL, id d, unsigned long, id*) { return string("json:" + data(d).text); }
unsigned long m_count(id self, SEL) { return data(self).items.size(); }
id m_object_at(id self, SEL, unsigned long i) { return data(self).items.at(i); }

// ---- AppKit --------------------------------------------------------------------------------
id m_menu_init_title(id self, SEL, id title) {
  data(self).text = data(title).text;
  return self;
}
void m_add_item(id self, SEL, id item) { data(self).items.push_back(item); }
id m_item_init(id self, SEL, id title, SEL action, id key) {
  data(self).text = data(title).text;
  data(self).objects["keyEquivalent"] = key;
  data(self).ints["action"] = reinterpret_cast<long>(action);
  return self;
}
id m_separator(id cls, SEL) {
  id item = make(reinterpret_cast<Class>(cls));
  data(item).ints["separator"] = 1;
  return item;
}
id m_window_init(id self, SEL, CGRect rect, unsigned long style, unsigned long backing, BOOL) {
  data(self).ints["styleMask"] = static_cast<long>(style);
  data(self).ints["backing"] = static_cast<long>(backing);
  data(self).ints["frame.width"] = static_cast<long>(rect.size.width);
  data(self).ints["frame.height"] = static_cast<long>(rect.size.height);
  return self;
}
void m_min_size(id, SEL op, CGSize size) {
  note(op, std::to_string(static_cast<long>(size.width)) + "x" +
               std::to_string(static_cast<long>(size.height)));
}
void m_set_frame(id self, SEL op, CGRect r, BOOL) {
  note(op, std::to_string(static_cast<long>(r.origin.x)) + "," +
               std::to_string(static_cast<long>(r.origin.y)));
  data(self).ints["frame.x"] = static_cast<long>(r.origin.x);
  data(self).ints["frame.y"] = static_cast<long>(r.origin.y);
  data(self).ints["frame.width"] = static_cast<long>(r.size.width);
  data(self).ints["frame.height"] = static_cast<long>(r.size.height);
}
CGRect m_frame(id self, SEL) {
  auto& i = data(self).ints;
  return CGRect{{double(i["frame.x"]), double(i["frame.y"])},
                {double(i["frame.width"]), double(i["frame.height"])}};
}
long m_run_modal(id self, SEL op) {
  note(op, "");
  // A prompt's accessory field holds what the "user" typed.
  if (id field = data(self).objects["setAccessoryView:"]; field && world().field_text) {
    data(field).objects["stringValue"] = string(*world().field_text);
  }
  return world().modal_answer;
}
id m_text_field_init(id self, SEL, CGRect) { return self; }
id m_open_panel(id cls, SEL) {
  world().panel = make(reinterpret_cast<Class>(cls));
  return world().panel;
}
long m_panel_run(id self, SEL op) {
  note(op, "panel");
  id list = make(objc_getClass("NSArray"));
  for (const auto& u : world().panel_urls) data(list).items.push_back(url(u));
  data(self).objects["URLs"] = list;
  return world().panel_answer;
}
BOOL m_open_url(id, SEL op, id u) {
  note(op, data(u).text);
  return 1;
}
long m_clear(id, SEL op) {
  note(op, "");
  return 1;
}
BOOL m_set_string(id, SEL op, id text, id type) {
  note(op, data(text).text + " " + data(type).text);
  return 1;
}

// ---- WebKit --------------------------------------------------------------------------------
id m_config_init(id self, SEL) {
  data(self).objects["userContentController"] = make(objc_getClass("WKUserContentController"));
  data(self).objects["preferences"] = make(objc_getClass("WKPreferences"));
  return self;
}
void m_add_handler(id self, SEL op, id handler, id world_object, id name) {
  note(op, describe(handler) + " " + describe(world_object) + " " + data(name).text);
  data(self).objects["handler"] = handler;
}
id m_script_init(id self, SEL, id source, long time, BOOL main_only) {
  data(self).text = data(source).text;
  data(self).ints["injectionTime"] = time;
  data(self).ints["forMainFrameOnly"] = main_only;
  return self;
}
id m_web_init(id self, SEL, CGRect, id config) {
  data(self).objects["configuration"] = config;
  return self;
}
id m_load(id self, SEL op, id req) {
  note(op, data(req).text);
  data(self).objects["URL"] = data(req).objects["URL"];
  return nil;
}
void m_eval(id, SEL op, id source, Block done) {
  note(op, data(source).text);
  if (world().script_completion != nullptr) release_block(world().script_completion);
  world().script_completion = retain_block(done);  // WebKit keeps it until the script ran
}
// NSHTTPCookie from a response's headers: one fake cookie holding the Set-Cookie text and
// the URL's address, "<address> <header>".
id m_cookies_from_headers(id, SEL, id fields, id u) {
  id cookie = make(objc_getClass("FakeRecord"));
  data(cookie).text = data(u).text + " " + data(fields).entries["Set-Cookie"];
  id list = make(objc_getClass("NSArray"));
  data(list).items.push_back(cookie);
  return list;
}
id m_default_store(id, SEL) {
  if (world().data_store == nil) world().data_store = make(objc_getClass("WKWebsiteDataStore"));
  return world().data_store;
}
id m_cookie_store(id, SEL) {
  if (world().cookie_store == nil) world().cookie_store = make(objc_getClass("FakeRecord"));
  return world().cookie_store;
}
void m_set_cookie(id, SEL op, id cookie, Block done) {
  note(op, data(cookie).text);
  if (world().cookie_completion != nullptr) release_block(world().cookie_completion);
  world().cookie_completion = retain_block(done);  // WebKit keeps it until the cookie is stored
}
// The default store's types and the distant past: fakes named by their text, so the call
// records what it was handed.
id m_all_data_types(id, SEL) {
  id types = make(objc_getClass("FakeRecord"));
  data(types).text = "<all website data types>";
  return types;
}
id m_distant_past(id, SEL) {
  id date = make(objc_getClass("FakeRecord"));
  data(date).text = "<distant past>";
  return date;
}
void m_remove_data(id self, SEL op, id types, id since, Block done) {
  note(op, describe(self) + " " + describe(types) + " " + describe(since));
  if (world().clear_completion != nullptr) release_block(world().clear_completion);
  world().clear_completion = retain_block(done);  // WebKit keeps it until the data is gone
}
void m_sheet(id self, SEL op, id window, Block done) {
  note(op, describe(window));
  data(self).objects["sheetWindow"] = window;
  if (world().sheet_completion != nullptr) release_block(world().sheet_completion);
  world().sheet_completion = retain_block(done);  // AppKit keeps it until the user answers
}
id m_add_monitor(id cls, SEL op, unsigned long long mask, Block handler) {
  note(op, std::to_string(mask));
  if (world().key_monitor != nullptr) release_block(world().key_monitor);
  world().key_monitor = retain_block(handler);
  return make(reinterpret_cast<Class>(cls));
}
void m_remove_monitor(id, SEL op, id) {
  note(op, "");
  if (world().key_monitor != nullptr) release_block(world().key_monitor);
  world().key_monitor = nullptr;
}
id m_other_event(id cls, SEL op, unsigned long type, CGPoint, unsigned long, double, long, id, short,
                 long, long) {
  note(op, std::to_string(type));
  return make(reinterpret_cast<Class>(cls));
}
void m_post_event(id, SEL op, id, BOOL at_start) { note(op, at_start ? "YES" : "NO"); }
BOOL m_set_policy(id, SEL op, long policy) {
  note(op, std::to_string(policy));
  return 1;
}
CGRect m_same_rect(id, SEL, CGRect r) { return r; }
void m_set_point(id self, SEL op, CGPoint p) {
  note(op, std::to_string(static_cast<long>(p.x)) + "," + std::to_string(static_cast<long>(p.y)));
  auto& i = data(self).ints;
  i["frame.x"] = static_cast<long>(p.x);
  i["frame.y"] = static_cast<long>(p.y) - i["frame.height"];
}
void m_set_size(id self, SEL op, CGSize s) {
  note(op, std::to_string(static_cast<long>(s.width)) + "x" + std::to_string(static_cast<long>(s.height)));
  data(self).ints["frame.width"] = static_cast<long>(s.width);
  data(self).ints["frame.height"] = static_cast<long>(s.height);
}
id m_color(id cls, SEL op, double r, double g, double b, double a) {
  note(op, std::to_string(static_cast<int>(r * 255 + 0.5)) + "," +
               std::to_string(static_cast<int>(g * 255 + 0.5)) + "," +
               std::to_string(static_cast<int>(b * 255 + 0.5)) + "," +
               std::to_string(static_cast<int>(a * 255 + 0.5)));
  return make(reinterpret_cast<Class>(cls));
}
id m_screens(id, SEL) {
  static id list = nullptr;
  if (list == nullptr) {
    list = make(objc_getClass("NSArray"));
    id screen = make(objc_getClass("NSScreen"));
    auto& i = data(screen).ints;
    i["frame.width"] = 1728;
    i["frame.height"] = 1117;
    data(list).items.push_back(screen);
  }
  return list;
}
CGRect m_visible(id self, SEL) {
  auto& i = data(self).ints;
  // The menu bar (25 points) off the top, a Dock of 80 at the bottom.
  return CGRect{{0, 80}, {double(i["frame.width"]), double(i["frame.height"] - 80 - 25)}};
}
double m_zoom(id self, SEL) { return data(self).ints.count("pageZoom%") ? data(self).ints["pageZoom%"] / 100.0 : 1.0; }
void m_set_zoom(id self, SEL op, double z) {
  note(op, std::to_string(static_cast<int>(z * 100)));
  data(self).ints["pageZoom%"] = static_cast<long>(z * 100 + 0.5);
}
void m_task_data(id self, SEL op, id d) {
  note(op, std::to_string(data(d).text.size()) + " bytes");
  data(self).objects["didReceiveData:"] = d;
}

Class define(const char* name, const char* super = "NSObject") {
  return objc_allocateClassPair(super ? objc_getClass(super) : Nil, name, 0);
}

}  // namespace

void register_classes() {
  if (objc_getClass("NSObject") != Nil) return;
  Class root = define("NSObject", nullptr);
  // As Apple's NSObject: the first word of every object is its class. Without it the first
  // instance variable a subclass adds would sit on top of the isa pointer.
  class_addIvar(root, "isa", sizeof(Class), 3, "#");
  method(meta(root), "alloc", &m_alloc, "@@:");
  method(root, "init", &m_self, "@@:");
  method(root, "retain", &m_retain, "@@:");
  method(root, "release", &m_release, "v@:");
  method(root, "autorelease", &m_self, "@@:");
  method(root, "drain", &m_action, "v@:");
  method(root, "isKindOfClass:", &m_is_kind, "C@:#");
  method(root, "description", &m_self, "@@:");
  method(root, "respondsToSelector:", &m_responds, "C@::");
  method(meta(root), "instancesRespondToSelector:", &m_instances_respond, "C@::");
  method(root, "setValue:forKey:", &m_set2, "v@:@@");
  objc_registerClassPair(root);

  auto simple = [](const char* name, const char* super = "NSObject") {
    Class c = define(name, super);
    objc_registerClassPair(c);
    return c;
  };
  Class pool = define("NSAutoreleasePool");
  method(pool, "init", &m_pool_init, "@@:");
  objc_registerClassPair(pool);
  Class number = define("NSNumber");
  method(meta(number), "numberWithBool:", &m_number, "@@:C");
  objc_registerClassPair(number);
  Class events = define("NSAppleEventManager");
  method(meta(events), "sharedAppleEventManager", &m_shared, "@@:");
  method(events, "setEventHandler:andSelector:forEventClass:andEventID:", &m_set_handler, "v@:@:II");
  method(events, "removeEventHandlerForEventClass:andEventID:", &m_remove_handler, "v@:II");
  objc_registerClassPair(events);
  // An NSApplication of a macOS before 14: no -activate.
  Class old_app = define("FakeOldApplication");
  method(old_app, "activateIgnoringOtherApps:", &m_set_bool, "v@:C");
  objc_registerClassPair(old_app);
  simple("NSError");
  Class array = define("NSArray");
  method(array, "count", &m_count, "Q@:");
  method(array, "objectAtIndex:", &m_object_at, "@@:Q");
  method(meta(array), "arrayWithObject:", &m_array_with, "@@:@");
  objc_registerClassPair(array);

  Class str = define("NSString");
  method(str, "initWithBytes:length:encoding:", &m_string_init, "@@:^vQQ");
  method(str, "UTF8String", &m_utf8, "*@:");
  objc_registerClassPair(str);
  Class nsurl = define("NSURL");
  method(meta(nsurl), "URLWithString:", &m_url_with_string, "@@:@");
  method(meta(nsurl), "fileURLWithPath:isDirectory:", &m_file_url, "@@:@C");
  method(nsurl, "absoluteString", &m_absolute, "@@:");
  method(nsurl, "path", &m_url_path, "@@:");
  objc_registerClassPair(nsurl);
  Class req = define("NSURLRequest");
  method(meta(req), "requestWithURL:", &m_request_with_url, "@@:@");
  method(req, "URL", &m_get, "@@:");
  objc_registerClassPair(req);
  Class date = define("NSDate");
  method(meta(date), "distantPast", &m_distant_past, "@@:");
  objc_registerClassPair(date);
  Class nsdata = define("NSData");
  method(meta(nsdata), "dataWithBytes:length:", &m_data, "@@:^vQ");
  objc_registerClassPair(nsdata);
  Class dict = define("NSDictionary");
  method(meta(dict), "dictionaryWithObjects:forKeys:count:", &m_dictionary, "@@:^@^@Q");
  objc_registerClassPair(dict);
  Class cookie = define("NSHTTPCookie");
  method(meta(cookie), "cookiesWithResponseHeaderFields:forURL:", &m_cookies_from_headers,
         "@@:@@");
  objc_registerClassPair(cookie);
  Class resp = define("NSHTTPURLResponse");
  method(resp, "initWithURL:statusCode:HTTPVersion:headerFields:", &m_http_response, "@@:@q@@");
  objc_registerClassPair(resp);
  Class json = define("NSJSONSerialization");
  method(meta(json), "JSONObjectWithData:options:error:", &m_json, "@@:@Q^@");
  objc_registerClassPair(json);

  Class app = define("NSApplication");
  method(meta(app), "sharedApplication", &m_shared, "@@:");
  for (const char* s : {"setMainMenu:", "setWindowsMenu:", "setDelegate:"}) method(app, s, &m_set, "v@:@");
  method(app, "activateIgnoringOtherApps:", &m_set_bool, "v@:C");
  method(app, "activate", &m_action, "v@:");
  method(app, "modalWindow", &m_get, "@@:");
  method(app, "abortModal", &m_action, "v@:");
  method(app, "run", &m_action, "v@:");
  method(app, "stop:", &m_set, "v@:@");
  method(app, "postEvent:atStart:", &m_post_event, "v@:@C");
  method(app, "setActivationPolicy:", &m_set_policy, "C@:q");
  objc_registerClassPair(app);
  Class menu = define("NSMenu");
  method(menu, "initWithTitle:", &m_menu_init_title, "@@:@");
  method(menu, "addItem:", &m_add_item, "v@:@");
  objc_registerClassPair(menu);
  Class item = define("NSMenuItem");
  method(item, "initWithTitle:action:keyEquivalent:", &m_item_init, "@@:@:@");
  method(meta(item), "separatorItem", &m_separator, "@@:");
  method(item, "setKeyEquivalentModifierMask:", &m_set_int, "v@:Q");
  method(item, "setSubmenu:", &m_set, "v@:@");
  objc_registerClassPair(item);
  Class window = define("NSWindow");
  method(window, "initWithContentRect:styleMask:backing:defer:", &m_window_init,
         "@@:{CGRect={CGPoint=dd}{CGSize=dd}}QQC");
  for (const char* s : {"setTitle:", "setContentView:", "setDelegate:", "makeKeyAndOrderFront:",
                        "deminiaturize:", "setInitialFirstResponder:"}) {
    method(window, s, &m_set, "v@:@");
  }
  method(window, "setReleasedWhenClosed:", &m_set_bool, "v@:C");
  method(window, "setCollectionBehavior:", &m_set_int, "v@:Q");
  method(window, "setContentMinSize:", &m_min_size, "v@:{CGSize=dd}");
  method(window, "setFrame:display:", &m_set_frame, "v@:{CGRect={CGPoint=dd}{CGSize=dd}}C");
  method(window, "frame", &m_frame, "{CGRect={CGPoint=dd}{CGSize=dd}}@:");
  method(window, "center", &m_action, "v@:");
  method(window, "isMiniaturized", &m_get_bool, "C@:");
  method(window, "isZoomed", &m_get_bool, "C@:");
  method(window, "styleMask", &m_get_int, "Q@:");
  method(window, "contentRectForFrameRect:", &m_same_rect,
         "{CGRect={CGPoint=dd}{CGSize=dd}}@:{CGRect={CGPoint=dd}{CGSize=dd}}");
  method(window, "setFrameTopLeftPoint:", &m_set_point, "v@:{CGPoint=dd}");
  method(window, "setContentSize:", &m_set_size, "v@:{CGSize=dd}");
  method(window, "close", &m_action, "v@:");
  for (const char* s : {"toggleFullScreen:", "zoom:", "setBackgroundColor:"}) {
    method(window, s, &m_set, "v@:@");
  }
  objc_registerClassPair(window);
  Class alert = define("NSAlert");
  method(alert, "init", &m_alert_init, "@@:");
  method(alert, "window", &m_get, "@@:");
  for (const char* s : {"setMessageText:", "setInformativeText:", "addButtonWithTitle:",
                        "setAccessoryView:"}) {
    method(alert, s, &m_set, "v@:@");
  }
  method(alert, "setAlertStyle:", &m_set_int, "v@:Q");
  method(alert, "runModal", &m_run_modal, "q@:");
  method(alert, "beginSheetModalForWindow:completionHandler:", &m_sheet, "v@:@@?");
  objc_registerClassPair(alert);
  Class field = define("NSTextField");
  method(field, "initWithFrame:", &m_text_field_init, "@@:{CGRect={CGPoint=dd}{CGSize=dd}}");
  method(field, "setStringValue:", &m_set, "v@:@");
  method(field, "stringValue", &m_get, "@@:");
  objc_registerClassPair(field);
  Class panel = define("NSOpenPanel");
  method(meta(panel), "openPanel", &m_open_panel, "@@:");
  for (const char* s : {"setCanChooseFiles:", "setCanChooseDirectories:",
                        "setAllowsMultipleSelection:"}) {
    method(panel, s, &m_set_bool, "v@:C");
  }
  method(panel, "runModal", &m_panel_run, "q@:");
  method(panel, "URLs", &m_get, "@@:");
  objc_registerClassPair(panel);
  Class save = define("NSSavePanel");
  method(meta(save), "savePanel", &m_save_panel, "@@:");
  for (const char* s : {"setDirectoryURL:", "setNameFieldStringValue:"}) method(save, s, &m_set, "v@:@");
  method(save, "setCanCreateDirectories:", &m_set_bool, "v@:C");
  method(save, "beginSheetModalForWindow:completionHandler:", &m_sheet, "v@:@@?");
  method(save, "runModal", &m_save_run, "q@:");
  method(save, "URL", &m_get, "@@:");
  objc_registerClassPair(save);
  Class pasteboard = define("NSPasteboard");
  method(meta(pasteboard), "generalPasteboard", &m_shared, "@@:");
  method(pasteboard, "clearContents", &m_clear, "q@:");
  method(pasteboard, "setString:forType:", &m_set_string, "C@:@@");
  objc_registerClassPair(pasteboard);
  Class workspace = define("NSWorkspace");
  method(meta(workspace), "sharedWorkspace", &m_shared, "@@:");
  method(workspace, "openURL:", &m_open_url, "C@:@");
  objc_registerClassPair(workspace);
  Class event = define("NSEvent");
  method(meta(event), "addLocalMonitorForEventsMatchingMask:handler:", &m_add_monitor, "@@:Q@?");
  method(meta(event), "removeMonitor:", &m_remove_monitor, "v@:@");
  method(meta(event),
         "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:",
         &m_other_event, "@@:Q{CGPoint=dd}Qdq@sqq");
  objc_registerClassPair(event);
  simple("NSBundle");
  Class color = define("NSColor");
  method(meta(color), "colorWithSRGBRed:green:blue:alpha:", &m_color, "@@:dddd");
  objc_registerClassPair(color);
  Class screen = define("NSScreen");
  method(meta(screen), "screens", &m_screens, "@@:");
  method(screen, "frame", &m_frame, "{CGRect={CGPoint=dd}{CGSize=dd}}@:");
  method(screen, "visibleFrame", &m_visible, "{CGRect={CGPoint=dd}{CGSize=dd}}@:");
  objc_registerClassPair(screen);

  Class content_world = define("WKContentWorld");
  method(meta(content_world), "pageWorld", &m_shared, "@@:");
  objc_registerClassPair(content_world);
  Class controller = define("WKUserContentController");
  method(controller, "addUserScript:", &m_set, "v@:@");
  method(controller, "addScriptMessageHandlerWithReply:contentWorld:name:", &m_add_handler,
         "v@:@@@");
  objc_registerClassPair(controller);
  Class script = define("WKUserScript");
  method(script, "initWithSource:injectionTime:forMainFrameOnly:", &m_script_init, "@@:@qC");
  objc_registerClassPair(script);
  Class preferences = define("WKPreferences");
  method(preferences, "setElementFullscreenEnabled:", &m_set_bool, "v@:C");
  objc_registerClassPair(preferences);
  Class config = define("WKWebViewConfiguration");
  method(config, "init", &m_config_init, "@@:");
  method(config, "userContentController", &m_get, "@@:");
  method(config, "preferences", &m_get, "@@:");
  method(config, "setURLSchemeHandler:forURLScheme:", &m_set2, "v@:@@");
  method(config, "websiteDataStore", &m_config_store, "@@:");
  objc_registerClassPair(config);
  Class store = define("WKWebsiteDataStore");
  method(store, "setProxyConfigurations:", &m_set, "v@:@");
  method(meta(store), "defaultDataStore", &m_default_store, "@@:");
  method(store, "httpCookieStore", &m_cookie_store, "@@:");
  method(meta(store), "allWebsiteDataTypes", &m_all_data_types, "@@:");
  method(store, "removeDataOfTypes:modifiedSince:completionHandler:", &m_remove_data, "v@:@@@?");
  objc_registerClassPair(store);
  Class web = define("WKWebView");
  method(web, "configuration", &m_get, "@@:");
  method(web, "setUnderPageBackgroundColor:", &m_set, "v@:@");
  method(web, "_setDrawsBackground:", &m_set_bool, "v@:C");
  method(web, "initWithFrame:configuration:", &m_web_init, "@@:{CGRect={CGPoint=dd}{CGSize=dd}}@");
  for (const char* s : {"setNavigationDelegate:", "setUIDelegate:"}) method(web, s, &m_set, "v@:@");
  method(web, "loadRequest:", &m_load, "@@:@");
  method(web, "URL", &m_get, "@@:");
  method(web, "evaluateJavaScript:completionHandler:", &m_eval, "v@:@@?");
  method(web, "reload", &m_action, "v@:");
  method(web, "pageZoom", &m_zoom, "d@:");
  method(web, "setPageZoom:", &m_set_zoom, "v@:d");
  method(web, "setInspectable:", &m_set_bool, "v@:C");
  objc_registerClassPair(web);

  // What WebKit and AppKit hand the delegates: records answering from their properties.
  Class rec = define("FakeRecord");
  method(rec, "setCookie:completionHandler:", &m_set_cookie, "v@:@@?");
  for (const char* s : {"request", "URL", "targetFrame", "sourceFrame", "frameInfo",
                        "securityOrigin", "protocol", "host", "body", "originalRequest",
                        "object", "response", "localizedDescription"}) {
    method(rec, s, &m_get, "@@:");
  }
  for (const char* s : {"navigationType", "port", "modifierFlags"}) method(rec, s, &m_get_int, "q@:");
  for (const char* s : {"window", "charactersIgnoringModifiers"}) method(rec, s, &m_get, "@@:");
  for (const char* s : {"isMainFrame", "shouldPerformDownload", "canShowMIMEType",
                        "allowsMultipleSelection", "allowsDirectories"}) {
    method(rec, s, &m_get_bool, "C@:");
  }
  method(rec, "setDelegate:", &m_set, "v@:@");
  method(rec, "didReceiveResponse:", &m_set, "v@:@");
  method(rec, "didReceiveData:", &m_task_data, "v@:@");
  method(rec, "didFinish", &m_action, "v@:");
  objc_registerClassPair(rec);
}

void reset() {
  world().calls.clear();
  world().proxy_plans.clear();
  world().modal_answer = 1000;
  world().field_text.reset();
  world().panel_answer = 0;
  world().panel_urls.clear();
  for (Block* b : {&world().script_completion, &world().sheet_completion, &world().key_monitor,
                   &world().cookie_completion, &world().clear_completion}) {
    if (*b != nullptr) release_block(*b);
    *b = nullptr;
  }
}

const std::vector<std::string>& calls() { return world().calls; }

std::size_t count_calls(const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& c : world().calls) n += c.starts_with(prefix) ? 1 : 0;
  return n;
}

id record() { return make(objc_getClass("FakeRecord")); }
void set(id object, const std::string& name, id value) { data(object).objects[name] = value; }
void set_int(id object, const std::string& name, long value) { data(object).ints[name] = value; }
id get(id object, const std::string& name) { return data(object).objects[name]; }
long get_int(id object, const std::string& name) { return data(object).ints[name]; }

id string(const std::string& text) {
  id s = make(objc_getClass("NSString"));
  data(s).text = text;
  return s;
}
id url(const std::string& address) {
  id u = make(objc_getClass("NSURL"));
  data(u).text = address;
  return u;
}
id request(const std::string& address) {
  id r = record();
  data(r).objects["URL"] = url(address);
  data(r).text = address;
  return r;
}
std::string text(id object) { return object == nil ? std::string() : data(object).text; }
std::string bytes(id d) { return d == nil ? std::string() : data(d).text; }
std::map<std::string, std::string> entries(id dictionary) { return data(dictionary).entries; }

void script_modal(long answer, std::optional<std::string> field_text) {
  world().modal_answer = answer;
  world().field_text = std::move(field_text);
}
void script_open_panel(long answer, std::vector<std::string> urls) {
  world().panel_answer = answer;
  world().panel_urls = std::move(urls);
}

Block take_script_completion() { return std::exchange(world().script_completion, nullptr); }
Block take_cookie_completion() { return std::exchange(world().cookie_completion, nullptr); }
Block take_clear_completion() { return std::exchange(world().clear_completion, nullptr); }
Block take_sheet_completion() { return std::exchange(world().sheet_completion, nullptr); }
Block key_monitor() { return world().key_monitor; }

std::vector<id> menu_items(id menu) { return data(menu).items; }

id last_panel() { return world().panel; }

const std::vector<WebProxyPlan>& proxy_plans() { return world().proxy_plans; }

}  // namespace zefra::window::cocoa::fake

namespace zefra::window::cocoa {

// Network.framework's side (web_proxy_macos.cpp on a Mac): a record of the plan it was made
// for, with one reference for the caller.
id make_proxy_configuration(const WebProxyPlan& plan) {
  fake::world().proxy_plans.push_back(plan);
  id config = fake::record();
  fake::set(config, "host", fake::string(plan.host));
  return config;
}

}  // namespace zefra::window::cocoa
