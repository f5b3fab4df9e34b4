/*
 * Emulates the panel a plug-in runs against: per device code, a word or bit register area, a tick
 * counter held in two LW words, and C entry points handed to the plug-in in function tables. The
 * free callbacks reach the panel through one global current pointer, set by the constructor and
 * MakeCurrent, so the right panel must be current before a plug-in calls in. Register calls go
 * through Access, which counts and logs each one and can be made to fail by a configured fault.
 * Drawing and SQL calls are only recorded into drawCalls and answer with preset results. Snapshots
 * and ChangedSince show which registers a call changed.
 */
#include "host/panel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/layout.h"

namespace host {
namespace {

// The panel every callback acts on. The destructor clears it only if it still points at the panel
// being destroyed.
Panel* current = nullptr;

// Area vectors are indexed by device code minus kLowestDeviceCode.
int Slot(int device) { return device - kLowestDeviceCode; }
constexpr int kSlots = kHighestDeviceCode - kLowestDeviceCode + 1;

bool IsBitDevice(int device) {
  switch (device) {
    case DeviceLB:
    case DeviceRB:
    case DeviceRBI:
    case DeviceLWBit:
    case DeviceFRB:
    case DeviceFRBI: return true;
    default: return false;
  }
}

bool InDeviceRange(int device) {
  return device >= kLowestDeviceCode && device <= kHighestDeviceCode;
}

// Matches the nth access, counted from 1, and when persistent also every later one. For example,
// nth 3 persistent hits accesses 3, 4, 5 and so on. An nth of zero or less disables the fault.
bool Hits(const RegisterFault& f, int n) {
  if (f.nth <= 0) return false;
  return n == f.nth || (f.persistent && n > f.nth);
}

// The trailing unnamed parameter is ignored.
extern "C" int HostRead(int device, int kind, int address, int count, void* buffer, int) {
  return Panel::Current()->Access(false, device, kind, address, count, buffer);
}

extern "C" int HostWrite(int device, int kind, int address, int count, void* buffer, int) {
  return Panel::Current()->Access(true, device, kind, address, count, buffer);
}

// The slot number, 4 to 14, tags which entry point was called, and its arguments are flattened
// into one list.
void Record(int slot, std::vector<long long> args) {
  Panel::Current()->drawCalls.push_back(DrawCall{slot, std::move(args)});
}

void PenArgs(std::vector<long long>& a, PenParam p) {
  a.push_back(p.styleWidth);
  a.push_back(p.color);
}

void BrushArgs(std::vector<long long>& a, BrushParam b) {
  a.push_back(b.style);
  a.push_back(b.color1);
  a.push_back(b.color2);
}

extern "C" int HostDrawLine(int a, int b, int c, int d, PenParam p) {
  std::vector<long long> v{a, b, c, d};
  PenArgs(v, p);
  Record(4, v);
  return Panel::Current()->drawResult;
}

extern "C" int HostDrawRect(int a, int b, int c, int d, PenParam p, BrushParam br) {
  std::vector<long long> v{a, b, c, d};
  PenArgs(v, p);
  BrushArgs(v, br);
  Record(5, v);
  return Panel::Current()->drawResult;
}

extern "C" int HostDrawRoundRect(int a, int b, int c, int d, int e, PenParam p, BrushParam br) {
  std::vector<long long> v{a, b, c, d, e};
  PenArgs(v, p);
  BrushArgs(v, br);
  Record(6, v);
  return Panel::Current()->drawResult;
}

// The points pointer is recorded as an integer; the points themselves are not read.
extern "C" int HostDrawPolygon(std::intptr_t a, int n, PenParam p, BrushParam br) {
  std::vector<long long> v{static_cast<long long>(a), n};
  PenArgs(v, p);
  BrushArgs(v, br);
  Record(7, v);
  return Panel::Current()->drawResult;
}

extern "C" int HostDrawEllipse(int a, int b, int c, int d, PenParam p, BrushParam br) {
  std::vector<long long> v{a, b, c, d};
  PenArgs(v, p);
  BrushArgs(v, br);
  Record(8, v);
  return Panel::Current()->drawResult;
}

extern "C" int HostDrawArc(int a, int b, int c, int d, int e, int f, PenParam p) {
  std::vector<long long> v{a, b, c, d, e, f};
  PenArgs(v, p);
  Record(9, v);
  return Panel::Current()->drawResult;
}

extern "C" int HostDrawPie(int a, int b, int c, int d, int e, int f, PenParam p, BrushParam br) {
  std::vector<long long> v{a, b, c, d, e, f};
  PenArgs(v, p);
  BrushArgs(v, br);
  Record(10, v);
  return Panel::Current()->drawResult;
}

// The depth is written only when a pointer is given.
extern "C" void HostGetColorDepth(int* depth) {
  Record(11, {});
  if (depth != nullptr) *depth = Panel::Current()->colorDepth;
}

extern "C" int HostSqlExec(int a, int b) {
  Record(12, {a, b});
  return Panel::Current()->sqlResult;
}

extern "C" int HostSqlSelect(int a, int b, int c, int d, int e) {
  Record(13, {a, b, c, d, e});
  return Panel::Current()->sqlResult;
}

extern "C" void HostSqlFree(int a) { Record(14, {a}); }

}  // namespace

// Each device code gets either a bit area of kAreaBits bytes or a word area of kAreaWords words,
// and its other vector stays empty. A new panel becomes current at once.
Panel::Panel() : record(kRecordWords, 0), words_(kSlots), bits_(kSlots) {
  for (int d = kLowestDeviceCode; d <= kHighestDeviceCode; ++d) {
    if (IsBitDevice(d)) {
      bits_[Slot(d)].assign(kAreaBits, 0);
    } else {
      words_[Slot(d)].assign(kAreaWords, 0);
    }
  }
  MakeCurrent();
}

Panel::~Panel() {
  if (current == this) current = nullptr;
}

void Panel::MakeCurrent() { current = this; }
Panel* Panel::Current() { return current; }

bool Panel::IsWordArea(int device) const { return InDeviceRange(device) && !IsBitDevice(device); }
bool Panel::IsBitArea(int device) const { return InDeviceRange(device) && IsBitDevice(device); }

// at() checks both slot and address, so an access out of range throws std::out_of_range. Asking
// for a word of a bit device also throws, because that device's word vector is empty.
std::uint16_t& Panel::Word(int device, int address) {
  return words_.at(Slot(device)).at(static_cast<std::size_t>(address));
}

std::uint8_t& Panel::Bit(int device, int address) {
  return bits_.at(Slot(device)).at(static_cast<std::size_t>(address));
}

// With memset where the pattern allows: the tests build without
// optimisation, where std::fill is a loop, and some clear a panel thousands
// of times.
void Panel::Fill(std::uint16_t wordPattern, std::uint8_t bitPattern) {
  // memset repeats a single byte, so it can fill the words only when both halves of the pattern
  // match: 0xFFFF works, 0x1234 does not.
  const bool bytewise = (wordPattern >> 8) == (wordPattern & 0xFFu);
  for (auto& area : words_) {
    if (area.empty()) continue;
    if (bytewise) {
      std::memset(area.data(), wordPattern & 0xFF, area.size() * sizeof area[0]);
    } else {
      std::fill(area.begin(), area.end(), wordPattern);
    }
  }
  for (auto& area : bits_) {
    if (!area.empty()) std::memset(area.data(), bitPattern, area.size());
  }
}

// Areas are concatenated in slot order, the layout ChangedSince walks.
std::vector<std::uint16_t> Panel::SnapshotWords() const {
  std::vector<std::uint16_t> all;
  for (const auto& area : words_) all.insert(all.end(), area.begin(), area.end());
  return all;
}

std::vector<std::uint8_t> Panel::SnapshotBits() const {
  std::vector<std::uint8_t> all;
  for (const auto& area : bits_) all.insert(all.end(), area.begin(), area.end());
  return all;
}

namespace {

// Elements of each area that differ from the snapshot, which holds the areas
// one after the other. Areas equal as a whole are skipped in one compare.
template <typename T>
std::vector<std::pair<int, int>> ChangedSince(const std::vector<std::vector<T>>& areas,
                                              const std::vector<T>& snapshot) {
  std::vector<std::pair<int, int>> changed;
  std::size_t at = 0;
  for (int d = kLowestDeviceCode; d <= kHighestDeviceCode; ++d) {
    const auto& area = areas[static_cast<std::size_t>(Slot(d))];
    // The whole-area memcmp is used only when the area fits inside the snapshot. Elements past the
    // snapshot's end count as changed.
    bool whole = at + area.size() <= snapshot.size();
    if (whole && !area.empty() &&
        std::memcmp(area.data(), snapshot.data() + at, area.size() * sizeof(T)) == 0) {
      at += area.size();
      continue;
    }
    // Each change is reported as a pair of device code and index within that area.
    for (std::size_t i = 0; i < area.size(); ++i, ++at) {
      if (at >= snapshot.size() || snapshot[at] != area[i])
        changed.emplace_back(d, static_cast<int>(i));
    }
  }
  return changed;
}

}  // namespace

std::vector<std::pair<int, int>> Panel::WordsChangedSince(
    const std::vector<std::uint16_t>& words) const {
  return ChangedSince(words_, words);
}

std::vector<std::pair<int, int>> Panel::BitsChangedSince(
    const std::vector<std::uint8_t>& bits) const {
  return ChangedSince(bits_, bits);
}

// Writes exactly `words` words, two characters each with the low byte first, padding with zeros.
// Text longer than twice `words` is cut.
void Panel::PutText(int device, int address, const std::string& text, int words) {
  for (int i = 0; i < words; ++i) {
    std::size_t at = static_cast<std::size_t>(i) * 2;
    std::uint8_t lo = at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
    std::uint8_t hi = at + 1 < text.size() ? static_cast<std::uint8_t>(text[at + 1]) : 0;
    Word(device, address + i) = static_cast<std::uint16_t>(lo | (hi << 8));
  }
}

// One UTF-16 unit per word, padded with zeros.
void Panel::PutUnits(int device, int address, std::u16string_view units, int words) {
  for (int i = 0; i < words; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    Word(device, address + i) = at < units.size() ? units[at] : 0;
  }
}

// Stops at the first zero byte, whether it is the low or the high half of a word. The const_cast
// only lets it reuse Word, which it only reads.
std::string Panel::GetText(int device, int address, int words) const {
  std::string text;
  auto& self = const_cast<Panel&>(*this);
  for (int i = 0; i < words; ++i) {
    std::uint16_t w = self.Word(device, address + i);
    for (char c : {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)}) {
      if (c == '\0') return text;
      text.push_back(c);
    }
  }
  return text;
}

// The low word sits at address and the high word at address + 1.
std::uint32_t Panel::GetPair(int device, int address) const {
  auto& self = const_cast<Panel&>(*this);
  return static_cast<std::uint32_t>(self.Word(device, address)) |
         (static_cast<std::uint32_t>(self.Word(device, address + 1)) << 16);
}

void Panel::SetPair(int device, int address, std::uint32_t value) {
  Word(device, address) = static_cast<std::uint16_t>(value);
  Word(device, address + 1) = static_cast<std::uint16_t>(value >> 16);
}

std::uint32_t Panel::Ticks() const { return GetPair(DeviceLW, reg::kTickCounter); }
void Panel::SetTicks(std::uint32_t ticks) { SetPair(DeviceLW, reg::kTickCounter, ticks); }
// The addition wraps at 2^32.
void Panel::Advance(std::uint32_t ticks) { SetTicks(Ticks() + ticks); }

// One register access from a plug-in. The host checks the whole range before
// it copies anything, so a failed access leaves both sides untouched.
int Panel::Access(bool write, int device, int kind, int address, int count, void* buffer) {
  // Reads and writes are counted separately and before any check, so a rejected access still uses
  // up an ordinal for Hits.
  int n = write ? ++writes : ++reads;
  const RegisterFault& fault = write ? writeFault : readFault;
  int result = 1;
  bool bitArea = IsBitArea(device);
  bool wordArea = IsWordArea(device);
  int size = bitArea ? kAreaBits : kAreaWords;
  if (Hits(fault, n)) {
    result = fault.result;
  } else if ((!bitArea && !wordArea) || (wordArea && kind != KindWord) ||
             (bitArea && kind != KindBit) || buffer == nullptr || address < 0 || count < 0 ||
             count > size - address) {
    // Rejected: an unknown device, a kind that does not match the area, a null buffer, a negative
    // address or count, or a range past the area end. The test count > size - address avoids
    // overflowing address + count.
    result = 0;
  } else if (wordArea) {
    auto& area = words_[Slot(device)];
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < count; ++i) {
      std::uint16_t& w = area[static_cast<std::size_t>(address + i)];
      if (write) {
        // In the buffer, each word takes two bytes: byte 2i is the low half and 2i+1 the high
        // half.
        w = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      } else {
        bytes[2 * i] = static_cast<std::uint8_t>(w);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
      }
    }
  } else {
    auto& area = bits_[Slot(device)];
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (int i = 0; i < count; ++i) {
      std::uint8_t& b = area[static_cast<std::size_t>(address + i)];
      if (write) {
        // Any nonzero byte is stored as 1.
        b = bytes[i] ? 1 : 0;
      } else {
        bytes[i] = b;
      }
    }
  }
  // Every access is logged with its result, faulted and rejected ones included.
  log.push_back(RegisterAccessRecord{write, device, kind, address, count, result});
  return result;
}

// The reserved word is zero and features comes from the panel.
HostVectorBasic Panel::BasicVector() {
  HostVectorBasic v{};
  v.reserved = 0;
  v.features = features;
  v.ReadRegisters = HostRead;
  v.WriteRegisters = HostWrite;
  v.DrawLine = HostDrawLine;
  v.DrawRect = HostDrawRect;
  v.DrawRoundRect = HostDrawRoundRect;
  v.DrawPolygon = HostDrawPolygon;
  v.DrawEllipse = HostDrawEllipse;
  v.DrawArc = HostDrawArc;
  v.DrawPie = HostDrawPie;
  v.GetColorDepth = HostGetColorDepth;
  return v;
}

HostVectorExtended Panel::ExtendedVector() {
  HostVectorBasic b = BasicVector();
  HostVectorExtended v{};
  // The static_assert ensures the SQL entries start right after the basic layout, so copying the
  // basic table's bytes fills the extended table's leading part.
  static_assert(offsetof(HostVectorExtended, SqlExec) == sizeof(HostVectorBasic));
  std::memcpy(&v, &b, sizeof b);
  v.SqlExec = HostSqlExec;
  v.SqlSelect = HostSqlSelect;
  v.SqlFree = HostSqlFree;
  return v;
}

}  // namespace host
