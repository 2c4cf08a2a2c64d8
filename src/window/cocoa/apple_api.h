#pragma once
// Every Apple class, selector, protocol, constant and block type the Cocoa window uses, each
// with its exact C signature, in one place. Nothing else in cocoa/ names an Apple method by its
// string. A line's "checked" says against which public declaration it was compared:
//   [WK <file>]  WebKit's Cocoa API header of that name in the open-source WebKit repository
//                (Source/WebKit/UIProcess/API/Cocoa/<file>);
//   [AppKit], [Foundation]  Apple's documentation of the class (developer.apple.com), which
//                prints the Objective-C declaration;
//   [objc]       the Objective-C runtime's NSObject protocol (objc/NSObject.h, shipped with Zig).
// Translation rules: an object pointer (NSString *, id<Protocol>) is `id`; a block is `Block`
// with its own signature noted as "block: ..."; BOOL stays BOOL (bool on arm64 Apple,
// unsigned char on GCC's runtime); NSInteger/NSUInteger are long/unsigned long; CGFloat is
// double; an NS_ENUM/NS_OPTIONS parameter is its underlying type.
// Nothing here has run on a Mac: the Linux tests check that the glue sends these selectors
// with these types to recording fakes, not that AppKit answers as documented.

#include "window/cocoa/objc_runtime.h"

namespace zefra::window::cocoa::apple {

// ---- Classes ------------------------------------------------------------------------------
// Foundation [Foundation]
inline constexpr ClassName NSArray{"NSArray"};
inline constexpr ClassName NSAppleEventManager{"NSAppleEventManager"};
inline constexpr ClassName NSAutoreleasePool{"NSAutoreleasePool"};
inline constexpr ClassName NSBundle{"NSBundle"};
inline constexpr ClassName NSData{"NSData"};
inline constexpr ClassName NSDate{"NSDate"};
inline constexpr ClassName NSDictionary{"NSDictionary"};
inline constexpr ClassName NSHTTPCookie{"NSHTTPCookie"};
inline constexpr ClassName NSHTTPURLResponse{"NSHTTPURLResponse"};
inline constexpr ClassName NSJSONSerialization{"NSJSONSerialization"};
inline constexpr ClassName NSNumber{"NSNumber"};
inline constexpr ClassName NSObject{"NSObject"};
inline constexpr ClassName NSString{"NSString"};
inline constexpr ClassName NSURL{"NSURL"};
inline constexpr ClassName NSURLRequest{"NSURLRequest"};
// AppKit [AppKit]
inline constexpr ClassName NSAlert{"NSAlert"};
inline constexpr ClassName NSApplication{"NSApplication"};
inline constexpr ClassName NSColor{"NSColor"};
inline constexpr ClassName NSEvent{"NSEvent"};
inline constexpr ClassName NSMenu{"NSMenu"};
inline constexpr ClassName NSMenuItem{"NSMenuItem"};
inline constexpr ClassName NSOpenPanel{"NSOpenPanel"};
inline constexpr ClassName NSPasteboard{"NSPasteboard"};
inline constexpr ClassName NSSavePanel{"NSSavePanel"};
inline constexpr ClassName NSScreen{"NSScreen"};
inline constexpr ClassName NSTextField{"NSTextField"};
inline constexpr ClassName NSWindow{"NSWindow"};
inline constexpr ClassName NSWorkspace{"NSWorkspace"};
// WebKit [WK WKWebView.h, WKWebViewConfiguration.h, WKUserContentController.h,
// WKUserScript.h, WKContentWorld.h, WKWebsiteDataStore.h]
inline constexpr ClassName WKContentWorld{"WKContentWorld"};
inline constexpr ClassName WKUserContentController{"WKUserContentController"};
inline constexpr ClassName WKUserScript{"WKUserScript"};
inline constexpr ClassName WKWebView{"WKWebView"};
inline constexpr ClassName WKWebViewConfiguration{"WKWebViewConfiguration"};
inline constexpr ClassName WKWebsiteDataStore{"WKWebsiteDataStore"};

/// Every class above: the window checks at start that each one is loaded.
inline constexpr ClassName kAllClasses[] = {
    NSArray,      NSAppleEventManager, NSAutoreleasePool, NSBundle,     NSData,       NSDate,
    NSDictionary, NSHTTPCookie, NSHTTPURLResponse,   NSJSONSerialization, NSNumber,   NSObject,
    NSString,     NSURL,               NSURLRequest,      NSAlert,      NSApplication,
    NSColor,      NSEvent,             NSMenu,            NSMenuItem,   NSOpenPanel,
    NSPasteboard, NSSavePanel,         NSScreen,          NSTextField,  NSWindow,
    NSWorkspace,  WKContentWorld,      WKUserContentController, WKUserScript, WKWebView,
    WKWebViewConfiguration, WKWebsiteDataStore,
};

// ---- Protocols the window's own classes adopt -----------------------------------------------
inline constexpr ProtocolName kNSApplicationDelegate{"NSApplicationDelegate"};   // [AppKit]
inline constexpr ProtocolName kNSWindowDelegate{"NSWindowDelegate"};             // [AppKit]
inline constexpr ProtocolName kWKNavigationDelegate{"WKNavigationDelegate"};     // [WK WKNavigationDelegate.h]
inline constexpr ProtocolName kWKUIDelegate{"WKUIDelegate"};                     // [WK WKUIDelegate.h]
inline constexpr ProtocolName kWKURLSchemeHandler{"WKURLSchemeHandler"};         // [WK WKURLSchemeHandler.h]
inline constexpr ProtocolName kWKScriptMessageHandlerWithReply{"WKScriptMessageHandlerWithReply"};  // [WK WKScriptMessageHandlerWithReply.h]
inline constexpr ProtocolName kWKDownloadDelegate{"WKDownloadDelegate"};         // [WK WKDownloadDelegate.h]

// ---- NSObject [objc] -----------------------------------------------------------------------
inline constexpr Selector<id()> alloc{"alloc"};          // + (instancetype)alloc
inline constexpr Selector<id()> init{"init"};            // - (instancetype)init
inline constexpr Selector<id()> retain{"retain"};        // - (instancetype)retain
inline constexpr Selector<void()> release{"release"};    // - (oneway void)release
// - (BOOL)respondsToSelector:(SEL)aSelector;  + (BOOL)instancesRespondToSelector:(SEL)aSelector
inline constexpr Selector<BOOL(SEL)> respondsToSelector{"respondsToSelector:"};
inline constexpr Selector<BOOL(SEL)> instancesRespondToSelector{"instancesRespondToSelector:"};

// ---- Foundation [Foundation] -----------------------------------------------------------------
// NSAutoreleasePool: - (void)drain
inline constexpr Selector<void()> drain{"drain"};
// NSString: - (instancetype)initWithBytes:(const void *)bytes length:(NSUInteger)len
//             encoding:(NSStringEncoding)encoding   (NSStringEncoding is NSUInteger)
inline constexpr Selector<id(const void*, NSUInteger, NSUInteger)> initWithBytes_length_encoding{
    "initWithBytes:length:encoding:"};
// NSString: - (const char *)UTF8String   (NULL when the text cannot be converted)
inline constexpr Selector<const char*()> UTF8String{"UTF8String"};
inline constexpr NSUInteger kNSUTF8StringEncoding = 4;
// NSURL: + (nullable instancetype)URLWithString:(NSString *)URLString
inline constexpr Selector<id(id)> URLWithString{"URLWithString:"};
// NSURL: + (NSURL *)fileURLWithPath:(NSString *)path isDirectory:(BOOL)isDir
inline constexpr Selector<id(id, BOOL)> fileURLWithPath_isDirectory{"fileURLWithPath:isDirectory:"};
// NSURL: @property(readonly, copy) NSString *absoluteString;  @property(readonly, copy) NSString *path;
inline constexpr Selector<id()> absoluteString{"absoluteString"};
inline constexpr Selector<id()> path{"path"};
// NSURLRequest: + (instancetype)requestWithURL:(NSURL *)URL;  @property(readonly, copy) NSURL *URL;
inline constexpr Selector<id(id)> requestWithURL{"requestWithURL:"};
inline constexpr Selector<id()> URL{"URL"};
// NSHTTPURLResponse: - (nullable instancetype)initWithURL:(NSURL *)url statusCode:(NSInteger)statusCode
//   HTTPVersion:(nullable NSString *)HTTPVersion headerFields:(nullable NSDictionary<NSString *, NSString *> *)headerFields
inline constexpr Selector<id(id, NSInteger, id, id)> initWithURL_statusCode_HTTPVersion_headerFields{
    "initWithURL:statusCode:HTTPVersion:headerFields:"};
// NSData: + (instancetype)dataWithBytes:(nullable const void *)bytes length:(NSUInteger)length
inline constexpr Selector<id(const void*, NSUInteger)> dataWithBytes_length{"dataWithBytes:length:"};
// NSDictionary: + (instancetype)dictionaryWithObjects:(const id _Nonnull [])objects
//   forKeys:(const id<NSCopying> _Nonnull [])keys count:(NSUInteger)cnt
inline constexpr Selector<id(const id*, const id*, NSUInteger)> dictionaryWithObjects_forKeys_count{
    "dictionaryWithObjects:forKeys:count:"};
// NSArray: @property(readonly) NSUInteger count;  - (ObjectType)objectAtIndex:(NSUInteger)index;
//          + (instancetype)arrayWithObject:(ObjectType)anObject;  + (instancetype)array
inline constexpr Selector<NSUInteger()> count{"count"};
inline constexpr Selector<id(id)> arrayWithObject{"arrayWithObject:"};
inline constexpr Selector<id(NSUInteger)> objectAtIndex{"objectAtIndex:"};
// NSJSONSerialization: + (nullable id)JSONObjectWithData:(NSData *)data
//   options:(NSJSONReadingOptions)opt error:(NSError **)error   (NSJSONReadingOptions is NSUInteger)
inline constexpr Selector<id(id, NSUInteger, id*)> JSONObjectWithData_options_error{
    "JSONObjectWithData:options:error:"};
inline constexpr NSUInteger kNSJSONReadingFragmentsAllowed = 1 << 2;
// NSNotification: @property(readonly, retain) id object;
inline constexpr Selector<id()> object{"object"};
// NSBundle: + (nullable NSBundle *)bundleWithIdentifier:(NSString *)identifier;
//   - (nullable id)objectForInfoDictionaryKey:(NSString *)key
inline constexpr Selector<id(id)> bundleWithIdentifier{"bundleWithIdentifier:"};
inline constexpr Selector<id(id)> objectForInfoDictionaryKey{"objectForInfoDictionaryKey:"};
// NSError: @property(readonly, copy) NSString *localizedDescription;
inline constexpr Selector<id()> localizedDescription{"localizedDescription"};
// NSNumber: + (NSNumber *)numberWithBool:(BOOL)value
inline constexpr Selector<id(BOOL)> numberWithBool{"numberWithBool:"};
// NSKeyValueCoding (NSObject): - (void)setValue:(nullable id)value forKey:(NSString *)key
inline constexpr Selector<void(id, id)> setValue_forKey{"setValue:forKey:"};
// NSAppleEventManager: + (NSAppleEventManager *)sharedAppleEventManager;
//   - (void)setEventHandler:(id)handler andSelector:(SEL)handleEventSelector
//       forEventClass:(AEEventClass)eventClass andEventID:(AEEventID)eventID;
//   - (void)removeEventHandlerForEventClass:(AEEventClass)eventClass andEventID:(AEEventID)eventID;
//   (AEEventClass and AEEventID are FourCharCode: a 32-bit unsigned integer)
inline constexpr Selector<id()> sharedAppleEventManager{"sharedAppleEventManager"};
inline constexpr Selector<void(id, SEL, unsigned int, unsigned int)>
    setEventHandler_andSelector_forEventClass_andEventID{
        "setEventHandler:andSelector:forEventClass:andEventID:"};
inline constexpr Selector<void(unsigned int, unsigned int)>
    removeEventHandlerForEventClass_andEventID{"removeEventHandlerForEventClass:andEventID:"};
// kCoreEventClass 'aevt' and kAEQuitApplication 'quit' (CoreServices' AppleEvents.h): the
// event the Dock's Quit, `osascript -e 'quit app ...'` and a logout or restart send.
inline constexpr unsigned int kCoreEventClass = 0x61657674;
inline constexpr unsigned int kAEQuitApplication = 0x71756974;
// The handler's method, as the event manager calls it:
//   - (void)handleAppleEvent:(NSAppleEventDescriptor *)event withReplyEvent:(NSAppleEventDescriptor *)reply
inline constexpr Selector<void(id, id)> handleQuitEvent_withReplyEvent{
    "handleQuitEvent:withReplyEvent:"};
// NSString (isKindOfClass: for message bodies) [objc] - (BOOL)isKindOfClass:(Class)aClass
inline constexpr Selector<BOOL(Class)> isKindOfClass{"isKindOfClass:"};

// ---- AppKit: the application [AppKit] --------------------------------------------------------
// NSApplication: @property(class, readonly, strong) __kindof NSApplication *sharedApplication;
inline constexpr Selector<id()> sharedApplication{"sharedApplication"};
// - (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy  (NSInteger enum)
inline constexpr Selector<BOOL(NSInteger)> setActivationPolicy{"setActivationPolicy:"};
inline constexpr NSInteger kNSApplicationActivationPolicyRegular = 0;
// @property(weak) id<NSApplicationDelegate> delegate;  @property(strong) NSMenu *mainMenu;
// @property(strong) NSMenu *windowsMenu;
inline constexpr Selector<void(id)> setDelegate{"setDelegate:"};
inline constexpr Selector<void(id)> setMainMenu{"setMainMenu:"};
inline constexpr Selector<void(id)> setWindowsMenu{"setWindowsMenu:"};
// - (void)run;  - (void)stop:(id)sender;  - (void)activateIgnoringOtherApps:(BOOL)flag
//   (deprecated in macOS 14);  - (void)activate  (macOS 14: cooperative activation)
inline constexpr Selector<void()> run{"run"};
inline constexpr Selector<void(id)> stop{"stop:"};
inline constexpr Selector<void(BOOL)> activateIgnoringOtherApps{"activateIgnoringOtherApps:"};
inline constexpr Selector<void()> activate{"activate"};
// @property(readonly, strong) NSWindow *modalWindow;  - (void)abortModal
//   (abortModal ends a modal loop from outside its own callouts: a signal, a posted task)
inline constexpr Selector<id()> modalWindow{"modalWindow"};
inline constexpr Selector<void()> abortModal{"abortModal"};
// - (void)postEvent:(NSEvent *)event atStart:(BOOL)atStart
inline constexpr Selector<void(id, BOOL)> postEvent_atStart{"postEvent:atStart:"};
// NSEvent: + (nullable NSEvent *)otherEventWithType:(NSEventType)type location:(NSPoint)location
//   modifierFlags:(NSEventModifierFlags)flags timestamp:(NSTimeInterval)time
//   windowNumber:(NSInteger)wNum context:(nullable NSGraphicsContext *)unusedPassNil
//   subtype:(short)subtype data1:(NSInteger)d1 data2:(NSInteger)d2
//   (NSEventType is NSUInteger, NSEventModifierFlags NSUInteger, NSPoint is CGPoint)
inline constexpr Selector<id(NSUInteger, CGPoint, NSUInteger, double, NSInteger, id, short,
                             NSInteger, NSInteger)>
    otherEventWithType{
        "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:"
        "data2:"};
inline constexpr NSUInteger kNSEventTypeApplicationDefined = 15;
// NSApplicationDelegate: - (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication *)sender
//   (NSUInteger enum: NSTerminateCancel = 0, NSTerminateNow = 1)
inline constexpr Selector<NSUInteger(id)> applicationShouldTerminate{"applicationShouldTerminate:"};
inline constexpr NSUInteger kNSTerminateCancel = 0;
// NSApplicationDelegate: - (void)applicationWillFinishLaunching:(NSNotification *)notification;
//   - (void)applicationDidFinishLaunching:(NSNotification *)notification;
//   - (BOOL)applicationSupportsSecureRestorableState:(NSApplication *)app  (macOS 12)
inline constexpr Selector<void(id)> applicationWillFinishLaunching{"applicationWillFinishLaunching:"};
inline constexpr Selector<void(id)> applicationDidFinishLaunching{"applicationDidFinishLaunching:"};
inline constexpr Selector<BOOL(id)> applicationSupportsSecureRestorableState{
    "applicationSupportsSecureRestorableState:"};
// NSApplicationDelegate: - (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication *)sender
inline constexpr Selector<BOOL(id)> applicationShouldTerminateAfterLastWindowClosed{
    "applicationShouldTerminateAfterLastWindowClosed:"};

// NSEvent: + (nullable id)addLocalMonitorForEventsMatchingMask:(NSEventMask)mask
//   handler:(NSEvent * _Nullable (^)(NSEvent *event))block;   block: id(id)
//   + (void)removeMonitor:(id)eventMonitor;  @property(readonly) NSEventModifierFlags modifierFlags;
//   @property(nullable, readonly, copy) NSString *charactersIgnoringModifiers;
//   @property(nullable, readonly, weak) NSWindow *window;   (NSEventMask is unsigned long long)
inline constexpr Selector<id(unsigned long long, Block)> addLocalMonitorForEventsMatchingMask_handler{
    "addLocalMonitorForEventsMatchingMask:handler:"};
inline constexpr Selector<void(id)> removeMonitor{"removeMonitor:"};
inline constexpr Selector<NSUInteger()> modifierFlags{"modifierFlags"};
inline constexpr Selector<id()> charactersIgnoringModifiers{"charactersIgnoringModifiers"};
inline constexpr Selector<id()> window{"window"};
inline constexpr unsigned long long kNSEventMaskKeyDown = 1ULL << 10;
// NSF5FunctionKey / NSF11FunctionKey: the characters AppKit reports for F5 and F11.
inline constexpr char32_t kNSF5FunctionKey = 0xF708;
inline constexpr char32_t kNSF11FunctionKey = 0xF70E;

// ---- AppKit: menus [AppKit] -------------------------------------------------------------------
// NSMenu: - (instancetype)initWithTitle:(NSString *)title;  - (void)addItem:(NSMenuItem *)newItem
inline constexpr Selector<id(id)> initWithTitle{"initWithTitle:"};
inline constexpr Selector<void(id)> addItem{"addItem:"};
// NSMenuItem: - (instancetype)initWithTitle:(NSString *)string action:(nullable SEL)selector
//   keyEquivalent:(NSString *)charCode;  + (NSMenuItem *)separatorItem
inline constexpr Selector<id(id, SEL, id)> initWithTitle_action_keyEquivalent{
    "initWithTitle:action:keyEquivalent:"};
inline constexpr Selector<id()> separatorItem{"separatorItem"};
// NSMenuItem: @property NSEventModifierFlags keyEquivalentModifierMask;
//   @property(strong) NSMenu *submenu;
inline constexpr Selector<void(NSUInteger)> setKeyEquivalentModifierMask{
    "setKeyEquivalentModifierMask:"};
inline constexpr Selector<void(id)> setSubmenu{"setSubmenu:"};
inline constexpr NSUInteger kNSEventModifierFlagShift = 1UL << 17;
inline constexpr NSUInteger kNSEventModifierFlagControl = 1UL << 18;
inline constexpr NSUInteger kNSEventModifierFlagOption = 1UL << 19;
inline constexpr NSUInteger kNSEventModifierFlagCommand = 1UL << 20;
// The standard actions the menu items send along the responder chain, all
// - (IBAction)name:(id)sender: NSApplication (about panel, hide, terminate), NSResponder
// (undo/redo via NSUndoManager's responder methods, cut/copy/paste/selectAll: of NSText),
// NSWindow (miniaturize, zoom, full screen).
inline constexpr Selector<void(id)> orderFrontStandardAboutPanel{"orderFrontStandardAboutPanel:"};
inline constexpr Selector<void(id)> hide{"hide:"};
inline constexpr Selector<void(id)> hideOtherApplications{"hideOtherApplications:"};
inline constexpr Selector<void(id)> unhideAllApplications{"unhideAllApplications:"};
inline constexpr Selector<void(id)> terminate{"terminate:"};
inline constexpr Selector<void(id)> undo{"undo:"};
inline constexpr Selector<void(id)> redo{"redo:"};
inline constexpr Selector<void(id)> cut{"cut:"};
inline constexpr Selector<void(id)> copy{"copy:"};
inline constexpr Selector<void(id)> paste{"paste:"};
inline constexpr Selector<void(id)> selectAll{"selectAll:"};
inline constexpr Selector<void(id)> performMiniaturize{"performMiniaturize:"};
inline constexpr Selector<void(id)> performZoom{"performZoom:"};
inline constexpr Selector<void(id)> toggleFullScreen{"toggleFullScreen:"};
// NSWindow: - (IBAction)performClose:(id)sender   (File > Close, Cmd+W)
inline constexpr Selector<void(id)> performClose{"performClose:"};

// ---- AppKit: the window [AppKit] ---------------------------------------------------------------
// NSWindow: - (instancetype)initWithContentRect:(NSRect)contentRect styleMask:(NSWindowStyleMask)style
//   backing:(NSBackingStoreType)backingStoreType defer:(BOOL)flag   (NSUInteger enums)
inline constexpr Selector<id(CGRect, NSUInteger, NSUInteger, BOOL)>
    initWithContentRect_styleMask_backing_defer{"initWithContentRect:styleMask:backing:defer:"};
inline constexpr NSUInteger kNSWindowStyleMaskTitled = 1 << 0;
inline constexpr NSUInteger kNSWindowStyleMaskClosable = 1 << 1;
inline constexpr NSUInteger kNSWindowStyleMaskMiniaturizable = 1 << 2;
inline constexpr NSUInteger kNSWindowStyleMaskResizable = 1 << 3;
inline constexpr NSUInteger kNSBackingStoreBuffered = 2;
// @property(copy) NSString *title;  @property NSSize contentMinSize;  @property(strong) NSView *contentView;
// @property BOOL releasedWhenClosed;  @property NSWindowCollectionBehavior collectionBehavior;
inline constexpr Selector<void(id)> setTitle{"setTitle:"};
inline constexpr Selector<void(CGSize)> setContentMinSize{"setContentMinSize:"};
inline constexpr Selector<void(id)> setContentView{"setContentView:"};
inline constexpr Selector<void(BOOL)> setReleasedWhenClosed{"setReleasedWhenClosed:"};
inline constexpr Selector<void(NSUInteger)> setCollectionBehavior{"setCollectionBehavior:"};
inline constexpr NSUInteger kNSWindowCollectionBehaviorFullScreenPrimary = 1 << 7;
// @property(readonly) NSRect frame;  - (void)setFrame:(NSRect)frameRect display:(BOOL)flag;  - (void)center
inline constexpr Selector<CGRect()> frame{"frame"};
inline constexpr Selector<void(CGRect, BOOL)> setFrame_display{"setFrame:display:"};
inline constexpr Selector<void()> center{"center"};
// - (NSRect)contentRectForFrameRect:(NSRect)frameRect;
// - (void)setContentSize:(NSSize)size;  - (void)setFrameTopLeftPoint:(NSPoint)point;
// - (void)close;  - (void)zoom:(id)sender;  @property(getter=isZoomed, readonly) BOOL zoomed;
// @property(readonly) NSWindowStyleMask styleMask;  @property(copy) NSColor *backgroundColor;
inline constexpr Selector<CGRect(CGRect)> contentRectForFrameRect{"contentRectForFrameRect:"};
inline constexpr Selector<void(CGSize)> setContentSize{"setContentSize:"};
inline constexpr Selector<void(CGPoint)> setFrameTopLeftPoint{"setFrameTopLeftPoint:"};
inline constexpr Selector<void()> close{"close"};
inline constexpr Selector<void(id)> zoom{"zoom:"};
inline constexpr Selector<BOOL()> isZoomed{"isZoomed"};
inline constexpr Selector<NSUInteger()> styleMask{"styleMask"};
inline constexpr NSUInteger kNSWindowStyleMaskFullScreen = 1 << 14;
inline constexpr Selector<void(id)> setBackgroundColor{"setBackgroundColor:"};
// NSColor: + (NSColor *)colorWithSRGBRed:(CGFloat)red green:(CGFloat)green blue:(CGFloat)blue alpha:(CGFloat)alpha
inline constexpr Selector<id(double, double, double, double)> colorWithSRGBRed_green_blue_alpha{
    "colorWithSRGBRed:green:blue:alpha:"};
// NSScreen: @property(class, readonly, copy) NSArray<NSScreen *> *screens;  (the first holds the
//   menu bar: the origin of the global coordinates)  @property(readonly) NSRect frame, visibleFrame;
inline constexpr Selector<id()> screens{"screens"};
inline constexpr Selector<CGRect()> visibleFrame{"visibleFrame"};
// NSWindowDelegate: - (void)windowDidEnterFullScreen:(NSNotification *)n; windowDidExitFullScreen:
inline constexpr Selector<void(id)> windowDidEnterFullScreen{"windowDidEnterFullScreen:"};
inline constexpr Selector<void(id)> windowDidExitFullScreen{"windowDidExitFullScreen:"};
// - (void)makeKeyAndOrderFront:(id)sender;  - (void)deminiaturize:(id)sender;
// @property(getter=isMiniaturized, readonly) BOOL miniaturized;
inline constexpr Selector<void(id)> makeKeyAndOrderFront{"makeKeyAndOrderFront:"};
inline constexpr Selector<void(id)> deminiaturize{"deminiaturize:"};
inline constexpr Selector<BOOL()> isMiniaturized{"isMiniaturized"};
// NSWindowDelegate: - (void)windowWillClose:(NSNotification *)notification; windowDidMove:,
// windowDidResize: (same signature)
inline constexpr Selector<void(id)> windowWillClose{"windowWillClose:"};
inline constexpr Selector<void(id)> windowDidMove{"windowDidMove:"};
inline constexpr Selector<void(id)> windowDidResize{"windowDidResize:"};

// ---- AppKit: dialogs, pasteboard, workspace [AppKit] -------------------------------------------
// NSAlert: @property(copy) NSString *messageText, *informativeText;
//   - (NSButton *)addButtonWithTitle:(NSString *)title;  - (NSModalResponse)runModal (NSInteger)
//   @property(strong) NSView *accessoryView;  @property NSAlertStyle alertStyle (NSUInteger)
inline constexpr Selector<void(id)> setMessageText{"setMessageText:"};
inline constexpr Selector<void(id)> setInformativeText{"setInformativeText:"};
inline constexpr Selector<id(id)> addButtonWithTitle{"addButtonWithTitle:"};
inline constexpr Selector<NSInteger()> runModal{"runModal"};
// NSAlert: - (void)beginSheetModalForWindow:(NSWindow *)sheetWindow
//   completionHandler:(void (^ _Nullable)(NSModalResponse returnCode))handler;  block: void(NSInteger)
inline constexpr Selector<void(id, Block)> beginSheetModalForWindow_completionHandler{
    "beginSheetModalForWindow:completionHandler:"};
inline constexpr Selector<void(id)> setAccessoryView{"setAccessoryView:"};
// NSAlert: @property(readonly, strong) NSWindow *window  (the `window` selector above);
// NSWindow: @property(weak) NSView *initialFirstResponder;
inline constexpr Selector<void(id)> setInitialFirstResponder{"setInitialFirstResponder:"};
inline constexpr Selector<void(NSUInteger)> setAlertStyle{"setAlertStyle:"};
inline constexpr NSUInteger kNSAlertStyleCritical = 2;
inline constexpr NSInteger kNSAlertFirstButtonReturn = 1000;
// NSTextField: - (instancetype)initWithFrame:(NSRect)frameRect;  @property(copy) NSString *stringValue;
inline constexpr Selector<id(CGRect)> initWithFrame{"initWithFrame:"};
inline constexpr Selector<void(id)> setStringValue{"setStringValue:"};
inline constexpr Selector<id()> stringValue{"stringValue"};
// NSOpenPanel: + (NSOpenPanel *)openPanel;  @property BOOL canChooseFiles, canChooseDirectories,
//   allowsMultipleSelection;  @property(readonly, copy) NSArray<NSURL *> *URLs;  runModal (NSSavePanel)
inline constexpr Selector<id()> openPanel{"openPanel"};
inline constexpr Selector<void(BOOL)> setCanChooseFiles{"setCanChooseFiles:"};
inline constexpr Selector<void(BOOL)> setCanChooseDirectories{"setCanChooseDirectories:"};
inline constexpr Selector<void(BOOL)> setAllowsMultipleSelection{"setAllowsMultipleSelection:"};
inline constexpr Selector<id()> URLs{"URLs"};
inline constexpr NSInteger kNSModalResponseOK = 1;
// NSSavePanel: + (NSSavePanel *)savePanel;  @property(copy) NSURL *directoryURL;
//   @property(copy) NSString *nameFieldStringValue;  @property BOOL canCreateDirectories;
//   @property(readonly, copy) NSURL *URL  (the URL selector);  runModal (above);
//   - (void)beginSheetModalForWindow:(NSWindow *)window
//       completionHandler:(void (^)(NSModalResponse result))handler  (the NSAlert selector above,
//       same types);  the panel asks before replacing an existing file.
inline constexpr Selector<id()> savePanel{"savePanel"};
inline constexpr Selector<void(id)> setDirectoryURL{"setDirectoryURL:"};
inline constexpr Selector<void(id)> setNameFieldStringValue{"setNameFieldStringValue:"};
inline constexpr Selector<void(BOOL)> setCanCreateDirectories{"setCanCreateDirectories:"};
// NSPasteboard: @property(class, readonly, strong) NSPasteboard *generalPasteboard;
//   - (NSInteger)clearContents;  - (BOOL)setString:(NSString *)string forType:(NSPasteboardType)dataType
inline constexpr Selector<id()> generalPasteboard{"generalPasteboard"};
inline constexpr Selector<NSInteger()> clearContents{"clearContents"};
inline constexpr Selector<BOOL(id, id)> setString_forType{"setString:forType:"};
// NSWorkspace: @property(class, readonly, strong) NSWorkspace *sharedWorkspace;
//   - (BOOL)openURL:(NSURL *)url
inline constexpr Selector<id()> sharedWorkspace{"sharedWorkspace"};
inline constexpr Selector<BOOL(id)> openURL{"openURL:"};

// ---- WebKit ------------------------------------------------------------------------------------
// [WK WKWebViewConfiguration.h] @property(nonatomic, strong) WKUserContentController *userContentController;
//   - (void)setURLSchemeHandler:(nullable id<WKURLSchemeHandler>)urlSchemeHandler forURLScheme:(NSString *)urlScheme
inline constexpr Selector<id()> userContentController{"userContentController"};
inline constexpr Selector<void(id, id)> setURLSchemeHandler_forURLScheme{
    "setURLSchemeHandler:forURLScheme:"};
// [WK WKUserContentController.h] - (void)addUserScript:(WKUserScript *)userScript;
//   - (void)addScriptMessageHandlerWithReply:(id<WKScriptMessageHandlerWithReply>)handler
//     contentWorld:(WKContentWorld *)contentWorld name:(NSString *)name   (macOS 11)
inline constexpr Selector<void(id)> addUserScript{"addUserScript:"};
inline constexpr Selector<void(id, id, id)> addScriptMessageHandlerWithReply_contentWorld_name{
    "addScriptMessageHandlerWithReply:contentWorld:name:"};
// [WK WKContentWorld.h] @property(class, nonatomic, readonly) WKContentWorld *pageWorld;
inline constexpr Selector<id()> pageWorld{"pageWorld"};
// [WK WKUserScript.h] - (instancetype)initWithSource:(NSString *)source
//   injectionTime:(WKUserScriptInjectionTime)injectionTime forMainFrameOnly:(BOOL)forMainFrameOnly
inline constexpr Selector<id(id, NSInteger, BOOL)> initWithSource_injectionTime_forMainFrameOnly{
    "initWithSource:injectionTime:forMainFrameOnly:"};
inline constexpr NSInteger kWKUserScriptInjectionTimeAtDocumentStart = 0;
// [WK WKWebView.h] - (instancetype)initWithFrame:(CGRect)frame configuration:(WKWebViewConfiguration *)configuration;
//   @property(weak) id<WKNavigationDelegate> navigationDelegate;  @property(weak) id<WKUIDelegate> UIDelegate;
//   - (nullable WKNavigation *)loadRequest:(NSURLRequest *)request;  - (nullable WKNavigation *)reload;
//   @property(nullable, readonly, copy) NSURL *URL  (the URL selector above);
//   - (void)evaluateJavaScript:(NSString *)javaScriptString
//       completionHandler:(void (^ _Nullable)(_Nullable id, NSError * _Nullable error))completionHandler
inline constexpr Selector<id(CGRect, id)> initWithFrame_configuration{"initWithFrame:configuration:"};
inline constexpr Selector<void(id)> setNavigationDelegate{"setNavigationDelegate:"};
inline constexpr Selector<void(id)> setUIDelegate{"setUIDelegate:"};
inline constexpr Selector<id(id)> loadRequest{"loadRequest:"};
// [WK WKWebView.h] - (nullable WKNavigation *)reload;  @property(nonatomic) CGFloat pageZoom (macOS 11)
inline constexpr Selector<id()> reload{"reload"};
inline constexpr Selector<double()> pageZoom{"pageZoom"};
inline constexpr Selector<void(double)> setPageZoom{"setPageZoom:"};
// [WK WKWebView.h] @property(nonatomic, null_resettable, copy) NSColor *underPageBackgroundColor
//   (macOS 12);  @property(nonatomic, readonly, copy) WKWebViewConfiguration *configuration;
// [WK WKWebViewPrivate.h] @property(nonatomic, setter=_setDrawsBackground:) BOOL _drawsBackground:
//   key-value coding reaches it as "drawsBackground" (setValue:forKey: finds _setDrawsBackground:).
inline constexpr Selector<void(id)> setUnderPageBackgroundColor{"setUnderPageBackgroundColor:"};
inline constexpr Selector<void(BOOL)> setDrawsBackgroundPrivate{"_setDrawsBackground:"};
inline constexpr Selector<id()> configuration{"configuration"};
// [WK WKWebViewConfiguration.h] @property(nonatomic, strong) WKWebsiteDataStore *websiteDataStore;
// [WK WKWebsiteDataStore.h] + (WKWebsiteDataStore *)defaultDataStore;
//   @property(nonatomic, copy, nullable) NSArray<nw_proxy_config_t> *proxyConfigurations (macOS 14)
inline constexpr Selector<id()> websiteDataStore{"websiteDataStore"};
inline constexpr Selector<void(id)> setProxyConfigurations{"setProxyConfigurations:"};
inline constexpr Selector<void(id, Block)> evaluateJavaScript_completionHandler{
    "evaluateJavaScript:completionHandler:"};  // block: void(id result, id error)

// The shell's cookies go to the store every web view uses: a WKWebViewConfiguration's
// websiteDataStore is the default (persistent) store unless set.
// [WK WKWebsiteDataStore.h] + (WKWebsiteDataStore *)defaultDataStore;
//   @property (nonatomic, readonly) WKHTTPCookieStore *httpCookieStore;  (macOS 10.13)
inline constexpr Selector<id()> defaultDataStore{"defaultDataStore"};
inline constexpr Selector<id()> httpCookieStore{"httpCookieStore"};
// [WK WKHTTPCookieStore.h] - (void)setCookie:(NSHTTPCookie *)cookie
//   completionHandler:(nullable void (^)(void))completionHandler;
inline constexpr Selector<void(id, Block)> setCookie_completionHandler{
    "setCookie:completionHandler:"};  // block: void(void)
// Earlier launches' origins (one port each) are cleared from the default store once.
// [WK WKWebsiteDataStore.h] + (NSSet<NSString *> *)allWebsiteDataTypes;
//   - (void)removeDataOfTypes:(NSSet<NSString *> *)dataTypes modifiedSince:(NSDate *)date
//   completionHandler:(void (^)(void))completionHandler;
// [Foundation] NSDate: @property(class, readonly, copy) NSDate *distantPast;
inline constexpr Selector<id()> allWebsiteDataTypes{"allWebsiteDataTypes"};
inline constexpr Selector<void(id, id, Block)> removeDataOfTypes_modifiedSince_completionHandler{
    "removeDataOfTypes:modifiedSince:completionHandler:"};  // block: void(void)
inline constexpr Selector<id()> distantPast{"distantPast"};
// [Foundation] NSHTTPCookie: + (NSArray<NSHTTPCookie *> *)cookiesWithResponseHeaderFields:
//   (NSDictionary<NSString *, NSString *> *)headerFields forURL:(NSURL *)URL;
inline constexpr Selector<id(id, id)> cookiesWithResponseHeaderFields_forURL{
    "cookiesWithResponseHeaderFields:forURL:"};

// [WK WKURLSchemeTask.h] @property(readonly, copy) NSURLRequest *request;
//   - (void)didReceiveResponse:(NSURLResponse *)response;  - (void)didReceiveData:(NSData *)data;
//   - (void)didFinish
inline constexpr Selector<id()> request{"request"};
inline constexpr Selector<void(id)> didReceiveResponse{"didReceiveResponse:"};
inline constexpr Selector<void(id)> didReceiveData{"didReceiveData:"};
inline constexpr Selector<void()> didFinish{"didFinish"};

// [WK WKNavigationAction.h] @property(nullable, readonly, copy) WKFrameInfo *targetFrame;
//   @property(readonly) WKNavigationType navigationType (NSInteger);  request (above);
//   @property(readonly) BOOL shouldPerformDownload  (macOS 11.3)
inline constexpr Selector<id()> targetFrame{"targetFrame"};
inline constexpr Selector<NSInteger()> navigationType{"navigationType"};
inline constexpr Selector<BOOL()> shouldPerformDownload{"shouldPerformDownload"};
inline constexpr NSInteger kWKNavigationTypeLinkActivated = 0;
inline constexpr NSInteger kWKNavigationTypeFormSubmitted = 1;
// [WK WKNavigationResponse.h] @property(readonly) BOOL canShowMIMEType;
inline constexpr Selector<BOOL()> canShowMIMEType{"canShowMIMEType"};
// [WK WKFrameInfo.h] @property(readonly, getter=isMainFrame) BOOL mainFrame;
//   @property(readonly) WKSecurityOrigin *securityOrigin;
inline constexpr Selector<BOOL()> isMainFrame{"isMainFrame"};
inline constexpr Selector<id()> securityOrigin{"securityOrigin"};
// [WK WKSecurityOrigin.h] @property(readonly, copy) NSString *protocol, *host;  @property(readonly) NSInteger port;
inline constexpr Selector<id()> protocol{"protocol"};
inline constexpr Selector<id()> host{"host"};
inline constexpr Selector<NSInteger()> port{"port"};
// [WK WKScriptMessage.h] @property(readonly, copy) id body;  @property(readonly, copy) WKFrameInfo *frameInfo;
// [WK WKFrameInfo.h] @property(readonly, copy) NSURLRequest *request  (the request selector above)
inline constexpr Selector<id()> body{"body"};
inline constexpr Selector<id()> frameInfo{"frameInfo"};
// [WK WKOpenPanelParameters.h] @property(readonly) BOOL allowsMultipleSelection, allowsDirectories;
inline constexpr Selector<BOOL()> allowsMultipleSelection{"allowsMultipleSelection"};
inline constexpr Selector<BOOL()> allowsDirectories{"allowsDirectories"};
// [WK WKDownload.h] @property(weak) id<WKDownloadDelegate> delegate;  (setDelegate: above)

// Policies handed to the decision blocks (NS_ENUM(NSInteger)) [WK WKNavigationDelegate.h]
inline constexpr NSInteger kWKNavigationActionPolicyCancel = 0;
inline constexpr NSInteger kWKNavigationActionPolicyAllow = 1;
inline constexpr NSInteger kWKNavigationActionPolicyDownload = 2;  // macOS 11.3
inline constexpr NSInteger kWKNavigationResponsePolicyCancel = 0;
inline constexpr NSInteger kWKNavigationResponsePolicyAllow = 1;
inline constexpr NSInteger kWKNavigationResponsePolicyDownload = 2;  // macOS 11.3

// ---- Methods the window's own classes implement (WebKit and AppKit call them) -----------------
// [WK WKURLSchemeHandler.h] - (void)webView:(WKWebView *)webView startURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
//   - (void)webView:(WKWebView *)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
inline constexpr Selector<void(id, id)> webView_startURLSchemeTask{"webView:startURLSchemeTask:"};
inline constexpr Selector<void(id, id)> webView_stopURLSchemeTask{"webView:stopURLSchemeTask:"};
// [WK WKScriptMessageHandlerWithReply.h] - (void)userContentController:(WKUserContentController *)c
//   didReceiveScriptMessage:(WKScriptMessage *)message
//   replyHandler:(void (^)(id _Nullable reply, NSString *_Nullable errorMessage))replyHandler;
inline constexpr Selector<void(id, id, Block)> userContentController_didReceiveScriptMessage_replyHandler{
    "userContentController:didReceiveScriptMessage:replyHandler:"};  // block: void(id, id)
// [WK WKNavigationDelegate.h]
//   - (void)webView:(WKWebView *)webView decidePolicyForNavigationAction:(WKNavigationAction *)navigationAction
//       decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;   block: void(NSInteger)
//   - (void)webView:(WKWebView *)webView decidePolicyForNavigationResponse:(WKNavigationResponse *)navigationResponse
//       decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler;  block: void(NSInteger)
//   - (void)webView:(WKWebView *)webView didCommitNavigation:(null_unspecified WKNavigation *)navigation;
//   - (void)webViewWebContentProcessDidTerminate:(WKWebView *)webView;
//   - (void)webView:(WKWebView *)webView navigationAction:(WKNavigationAction *)navigationAction
//       didBecomeDownload:(WKDownload *)download;   (and navigationResponse:didBecomeDownload:)
inline constexpr Selector<void(id, id, Block)> webView_decidePolicyForNavigationAction_decisionHandler{
    "webView:decidePolicyForNavigationAction:decisionHandler:"};
inline constexpr Selector<void(id, id, Block)> webView_decidePolicyForNavigationResponse_decisionHandler{
    "webView:decidePolicyForNavigationResponse:decisionHandler:"};
inline constexpr Selector<void(id, id)> webView_didCommitNavigation{"webView:didCommitNavigation:"};
//   - (void)webView:(WKWebView *)webView didFinishNavigation:(null_unspecified WKNavigation *)navigation;
inline constexpr Selector<void(id, id)> webView_didFinishNavigation{"webView:didFinishNavigation:"};
inline constexpr Selector<void(id)> webViewWebContentProcessDidTerminate{
    "webViewWebContentProcessDidTerminate:"};
inline constexpr Selector<void(id, id, id)> webView_navigationAction_didBecomeDownload{
    "webView:navigationAction:didBecomeDownload:"};
inline constexpr Selector<void(id, id, id)> webView_navigationResponse_didBecomeDownload{
    "webView:navigationResponse:didBecomeDownload:"};
// [WK WKUIDelegate.h]
//   - (nullable WKWebView *)webView:(WKWebView *)webView createWebViewWithConfiguration:(WKWebViewConfiguration *)configuration
//       forNavigationAction:(WKNavigationAction *)navigationAction windowFeatures:(WKWindowFeatures *)windowFeatures;
//   - (void)webView:(WKWebView *)webView runJavaScriptAlertPanelWithMessage:(NSString *)message
//       initiatedByFrame:(WKFrameInfo *)frame completionHandler:(void (^)(void))completionHandler;
//   - (void)webView:... runJavaScriptConfirmPanelWithMessage:(NSString *)message initiatedByFrame:(WKFrameInfo *)frame
//       completionHandler:(void (^)(BOOL result))completionHandler;
//   - (void)webView:... runJavaScriptTextInputPanelWithPrompt:(NSString *)prompt defaultText:(nullable NSString *)defaultText
//       initiatedByFrame:(WKFrameInfo *)frame completionHandler:(void (^)(NSString * _Nullable result))completionHandler;
//   - (void)webView:... runOpenPanelWithParameters:(WKOpenPanelParameters *)parameters initiatedByFrame:(WKFrameInfo *)frame
//       completionHandler:(void (^)(NSArray<NSURL *> * _Nullable URLs))completionHandler;
inline constexpr Selector<id(id, id, id, id)> webView_createWebViewWithConfiguration_forNavigationAction_windowFeatures{
    "webView:createWebViewWithConfiguration:forNavigationAction:windowFeatures:"};
inline constexpr Selector<void(id, id, id, Block)> webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler{
    "webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:"};  // block: void()
inline constexpr Selector<void(id, id, id, Block)> webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler{
    "webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:"};  // block: void(BOOL)
inline constexpr Selector<void(id, id, id, id, Block)> webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler{
    "webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:"};  // block: void(id)
inline constexpr Selector<void(id, id, id, Block)> webView_runOpenPanelWithParameters_initiatedByFrame_completionHandler{
    "webView:runOpenPanelWithParameters:initiatedByFrame:completionHandler:"};  // block: void(id)
// [WK WKDownloadDelegate.h]
//   - (void)download:(WKDownload *)download decideDestinationUsingResponse:(NSURLResponse *)response
//       suggestedFilename:(NSString *)suggestedFilename completionHandler:(void (^)(NSURL * _Nullable destination))completionHandler;
//   - (void)downloadDidFinish:(WKDownload *)download;
//   - (void)download:(WKDownload *)download didFailWithError:(NSError *)error resumeData:(nullable NSData *)resumeData;
inline constexpr Selector<void(id, id, id, Block)> download_decideDestinationUsingResponse_suggestedFilename_completionHandler{
    "download:decideDestinationUsingResponse:suggestedFilename:completionHandler:"};  // block: void(id)
inline constexpr Selector<void(id)> downloadDidFinish{"downloadDidFinish:"};
inline constexpr Selector<void(id, id, id)> download_didFailWithError_resumeData{
    "download:didFailWithError:resumeData:"};

// ---- The web view's features (web_features.cpp) --------------------------------------------
// [WK WKWebViewConfiguration.h] @property(nonatomic, strong) WKPreferences *preferences;
inline constexpr Selector<id()> preferences{"preferences"};
// [WK WKPreferences.h] @property(nonatomic, getter=isElementFullscreenEnabled) BOOL
//   elementFullscreenEnabled  (macOS 12.3; NO by default)
inline constexpr Selector<void(BOOL)> setElementFullscreenEnabled{"setElementFullscreenEnabled:"};
// [WK WKWebView.h] @property(nonatomic, getter=isInspectable) BOOL inspectable  (macOS 13.3)
inline constexpr Selector<void(BOOL)> setInspectable{"setInspectable:"};
// [WK WKUIDelegate.h] - (void)webView:(WKWebView *)webView
//   requestMediaCapturePermissionForOrigin:(WKSecurityOrigin *)origin
//   initiatedByFrame:(WKFrameInfo *)frame type:(WKMediaCaptureType)type
//   decisionHandler:(void (^)(WKPermissionDecision decision))decisionHandler  (macOS 12)
inline constexpr Selector<void(id, id, id, NSInteger, Block)>
    webView_requestMediaCapturePermissionForOrigin_initiatedByFrame_type_decisionHandler{
        "webView:requestMediaCapturePermissionForOrigin:initiatedByFrame:type:decisionHandler:"};
// block: void(NSInteger)
// typedef NS_ENUM(NSInteger, WKMediaCaptureType) { Camera, Microphone, CameraAndMicrophone };
inline constexpr NSInteger kWKMediaCaptureTypeCamera = 0;
inline constexpr NSInteger kWKMediaCaptureTypeMicrophone = 1;
inline constexpr NSInteger kWKMediaCaptureTypeCameraAndMicrophone = 2;
// typedef NS_ENUM(NSInteger, WKPermissionDecision) { Prompt, Grant, Deny };
inline constexpr NSInteger kWKPermissionDecisionGrant = 1;
inline constexpr NSInteger kWKPermissionDecisionDeny = 2;

}  // namespace zefra::window::cocoa::apple

// ---- Network.framework (C) [Network: developer.apple.com/documentation/network] -------------
// Its objects are Objective-C objects (OS_OBJECT): an NSArray holds them, release ends them.
//   nw_endpoint_t nw_endpoint_create_host(const char *hostname, const char *port);  (macOS 10.14)
//   nw_protocol_options_t nw_tls_create_options(void);                               (macOS 10.14)
//   nw_proxy_config_t nw_proxy_config_create_http_connect(nw_endpoint_t proxy_endpoint,
//       nw_protocol_options_t _Nullable proxy_tls_options);                            (macOS 14)
//   nw_proxy_config_t nw_proxy_config_create_socksv5(nw_endpoint_t proxy_endpoint);   (macOS 14)
//   void nw_proxy_config_set_username_and_password(nw_proxy_config_t proxy_config,
//       const char *username, const char * _Nullable password);                       (macOS 14)
//   void nw_proxy_config_add_excluded_domain(nw_proxy_config_t config,
//       const char *excluded_domain);                                                   (macOS 14)
// Declared with `id` for every object type; the C names carry no types to the linker.
extern "C" {
id nw_endpoint_create_host(const char* hostname, const char* port);
id nw_tls_create_options(void);
id nw_proxy_config_create_http_connect(id proxy_endpoint, id proxy_tls_options);
id nw_proxy_config_create_socksv5(id proxy_endpoint);
void nw_proxy_config_set_username_and_password(id proxy_config, const char* username,
                                               const char* password);
void nw_proxy_config_add_excluded_domain(id config, const char* excluded_domain);
}
