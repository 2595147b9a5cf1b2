#pragma once
// The record a client module hands to the host shell through its exported
// GetClientModule(). The host writes an event code (and for some events a
// parameter word) into it and calls the event callback with its address.
// Members have natural alignment: on a 32-bit build every member is 4 bytes
// wide and the offsets are the host's fixed ones (asserted below).

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct Client_Module;

typedef int32_t (*Client_PlainCallback)(Client_Module* module);
typedef bool (*Client_EventCallback)(Client_Module* module);

struct Client_Module {
  int32_t nVersion;           // 100
  const char* pszVendor;
  const char* pszGroup;
  const char* pszTitle;       // frame title at event 3
  const char* pszMenuTitle;   // same text, same storage
  const char* pszBuildDate;   // "Apr 12 2007"
  int32_t nEvent;             // written by the host before each event call
  int32_t nParams[9];         // nParams[2] is the word read at event 7
  Client_PlainCallback pfnInit;
  Client_EventCallback pfnEvent;
  Client_PlainCallback pfnExit;
  int32_t nReserved[4];
};

typedef Client_Module* (*Client_GetModuleFunction)();

}  // extern "C"

namespace movara::shell {

// Event codes the host sends.
inline constexpr int32_t kEventOpenFrame = 3;
inline constexpr int32_t kEventTakeObjects = 4;
inline constexpr int32_t kEventMenuNumber = 7;
inline constexpr int32_t kEventRegisterMenu = 11;

// Pointer types of Client_GetParam / Client_AddParam.
inline constexpr int kParamChannel = 3;
inline constexpr int kParamDictionary = 4;
inline constexpr int kParamMenuNumber = 5;

inline constexpr const char* kGetModuleSymbol = "GetClientModule";

// Offset of a member in a layout of 4-byte integers and P-byte pointers,
// each aligned to its own width.
constexpr size_t AlignUp(size_t offset, size_t width) { return (offset + width - 1) / width * width; }

struct DescriptorOffsets {
  size_t vendor, group, title, menuTitle, buildDate, event, params, init, callback, exit, reserved, size;
};

constexpr DescriptorOffsets OffsetsFor(size_t pointer) {
  DescriptorOffsets o{};
  o.vendor = AlignUp(4, pointer);
  o.group = o.vendor + pointer;
  o.title = o.group + pointer;
  o.menuTitle = o.title + pointer;
  o.buildDate = o.menuTitle + pointer;
  o.event = o.buildDate + pointer;
  o.params = o.event + 4;
  o.init = AlignUp(o.params + 9 * 4, pointer);
  o.callback = o.init + pointer;
  o.exit = o.callback + pointer;
  o.reserved = o.exit + pointer;
  o.size = AlignUp(o.reserved + 4 * 4, pointer);
  return o;
}

// The host's fixed 32-bit layout.
inline constexpr DescriptorOffsets kHostLayout32{0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x40, 0x44, 0x48, 0x4C, 0x5C};

constexpr bool SameLayout(const DescriptorOffsets& a, const DescriptorOffsets& b) {
  return a.vendor == b.vendor && a.group == b.group && a.title == b.title && a.menuTitle == b.menuTitle &&
         a.buildDate == b.buildDate && a.event == b.event && a.params == b.params && a.init == b.init &&
         a.callback == b.callback && a.exit == b.exit && a.reserved == b.reserved && a.size == b.size;
}

static_assert(SameLayout(OffsetsFor(4), kHostLayout32), "32-bit descriptor layout differs from the host's");

// The struct as compiled matches the formula for this build's pointer width.
static_assert(SameLayout(OffsetsFor(sizeof(void*)),
                         DescriptorOffsets{offsetof(Client_Module, pszVendor), offsetof(Client_Module, pszGroup),
                                           offsetof(Client_Module, pszTitle), offsetof(Client_Module, pszMenuTitle),
                                           offsetof(Client_Module, pszBuildDate), offsetof(Client_Module, nEvent),
                                           offsetof(Client_Module, nParams), offsetof(Client_Module, pfnInit),
                                           offsetof(Client_Module, pfnEvent), offsetof(Client_Module, pfnExit),
                                           offsetof(Client_Module, nReserved), sizeof(Client_Module)}),
              "Client_Module layout differs from natural alignment");
static_assert(offsetof(Client_Module, nParams) + 2 * sizeof(int32_t) == OffsetsFor(sizeof(void*)).params + 8,
              "event-7 word must be the third parameter word");

}  // namespace movara::shell
