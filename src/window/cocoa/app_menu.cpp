#include "window/cocoa/app_menu.h"

#include <string>

#include "window/cocoa/apple_api.h"

namespace zefra::window::cocoa {
namespace {

struct Item {
  std::string title;
  Selector<void(id)> action;
  const char* key;          // the key equivalent; "" for none
  NSUInteger modifiers = 0; // 0: AppKit's default, Command
};

void add_items(id menu, std::initializer_list<Item> items) {
  for (const Item& item : items) {
    if (item.title.empty()) {
      send(menu, apple::addItem, send(apple::NSMenuItem, apple::separatorItem));
      continue;
    }
    const Owned title = ns_string(item.title);
    const Owned key = ns_string(item.key);
    const Owned entry(send(send(apple::NSMenuItem, apple::alloc),
                           apple::initWithTitle_action_keyEquivalent, title.get(),
                           item.action.sel(), key.get()));
    if (item.modifiers != 0) send(entry.get(), apple::setKeyEquivalentModifierMask, item.modifiers);
    send(menu, apple::addItem, entry.get());
  }
}

/// A top-level menu titled `title` holding `items`, added to `bar`; returns the submenu.
id add_menu(id bar, std::string_view title, std::initializer_list<Item> items) {
  const Owned name = ns_string(title);
  const Owned menu(send(send(apple::NSMenu, apple::alloc), apple::initWithTitle, name.get()));
  add_items(menu.get(), items);
  const Owned holder = make_object(apple::NSMenuItem);
  send(holder.get(), apple::setSubmenu, menu.get());
  send(bar, apple::addItem, holder.get());
  return menu.get();  // the bar keeps it through its item
}

}  // namespace

Owned install_main_menu(id application, std::string_view product_name) {
  using namespace apple;
  Owned bar = make_object(NSMenu);
  const std::string name(product_name);
  const Item separator{"", {nullptr}, ""};
  // The application menu's title is replaced by the app's name from the bundle.
  add_menu(bar.get(), name,
           {{"About " + name, orderFrontStandardAboutPanel, ""},
            separator,
            {"Hide " + name, hide, "h"},
            {"Hide Others", hideOtherApplications, "h",
             kNSEventModifierFlagCommand | kNSEventModifierFlagOption},
            {"Show All", unhideAllApplications, ""},
            separator,
            {"Quit " + name, terminate, "q"}});
  // Cmd+W closes the window (the last one closed ends the app through the core).
  add_menu(bar.get(), "File", {{"Close", performClose, "w"}});
  add_menu(bar.get(), "Edit",
           {{"Undo", undo, "z"},
            {"Redo", redo, "z", kNSEventModifierFlagCommand | kNSEventModifierFlagShift},
            separator,
            {"Cut", cut, "x"},
            {"Copy", copy, "c"},
            {"Paste", paste, "v"},
            {"Select All", selectAll, "a"}});
  id window_menu = add_menu(bar.get(), "Window",
                            {{"Minimize", performMiniaturize, "m"},
                             {"Zoom", performZoom, ""},
                             separator,
                             {"Enter Full Screen", toggleFullScreen, "f",
                              kNSEventModifierFlagCommand | kNSEventModifierFlagControl}});
  send(application, setMainMenu, bar.get());
  // AppKit lists the open windows in this menu and keeps it up to date.
  send(application, setWindowsMenu, window_menu);
  return bar;
}

}  // namespace zefra::window::cocoa
