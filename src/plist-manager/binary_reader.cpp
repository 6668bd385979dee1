#include "plist-manager/binary_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "plist-manager/scalars.hpp"

namespace kelvarin::plist {

namespace {

constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kTrailerSize = 32;

// Walk state of one object: not yet reached, on the current path, or walked (then the value minus
// kWalked is its nesting: 0 for a scalar, 1 + the deepest child for a container).
constexpr std::uint8_t kUnvisited = 0;
constexpr std::uint8_t kOnPath = 1;
constexpr std::uint8_t kWalked = 2;
static_assert(kWalked + kMaxNesting <= 255);

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// What the marker and length of one object say.
struct Object {
  Type type = Type::String;
  bool utf16 = false;         // a string of 16-bit units
  bool boolean = false;       // Boolean
  std::int64_t integer = 0;   // Integer and Uid
  std::uint64_t count = 0;    // string units, data bytes, array elements, dictionary entries
  std::uint64_t payload = 0;  // offset of the object's bytes after its marker and length
};

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view content)
      : content_(content),
        bytes_(reinterpret_cast<const unsigned char*>(content.data())),
        size_(content.size()) {}

  Result<Document> read(const Keys& keys) {
    if (Error err = readTrailer()) return err;
    state_.assign(count_, kUnvisited);
    int nesting = 0;
    if (Error err = walk(top_, 0, nesting)) return err;

    Document document = keys.emptyDocument();
    auto [root, err] = inspect(top_);
    if (err) return err;
    document.rootType = root.type;
    if (root.type != Type::Dictionary) return document;
    // The walk has checked every reference and object below; only the root's entries under the
    // record's keys are read again, for their values.
    const std::uint64_t refs = root.payload;
    for (std::uint64_t i = 0; i < root.count; ++i) {
      auto [keyRef, keyErr] = referenceAt(top_, refs + i * refSize_);
      if (keyErr) return keyErr;
      auto [key, textErr] = keyText(keyRef, keys.longest());
      if (textErr) return textErr;
      const auto index = key ? keys.find(*key) : std::nullopt;
      if (!index) continue;
      auto [valueRef, valueErr] = referenceAt(top_, refs + (root.count + i) * refSize_);
      if (valueErr) return valueErr;
      Value value;
      if (Error err = keep(valueRef, value)) return err;
      document.found[*index] = std::move(value);
    }
    return document;
  }

 private:
  Error fail(const std::string& reason) const { return parseError("binary", reason); }
  Error failObject(std::uint64_t object, const std::string& reason) const {
    return fail("object " + decimal(object) + ": " + reason);
  }

  // A big-endian unsigned number of width bytes (1 to 8) at position.
  std::uint64_t number(std::uint64_t position, unsigned width) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | bytes_[position + i];
    return value;
  }

  Error readTrailer() {
    const std::string_view version = content_.size() > 6 ? content_.substr(6, 2) : "";
    if (version != "00" && version != "01") {
      return fail(Format("unsupported format version %q", version));
    }
    if (size_ < kHeaderSize + kTrailerSize) {
      return fail("file of " + decimal(size_) + " bytes is too short");
    }
    const std::uint64_t trailer = size_ - kTrailerSize;
    offsetSize_ = bytes_[trailer + 6];
    refSize_ = bytes_[trailer + 7];
    count_ = number(trailer + 8, 8);
    top_ = number(trailer + 16, 8);
    table_ = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8) {
      return fail("trailer: offset size " + decimal(offsetSize_) + " not in 1..8");
    }
    if (refSize_ < 1 || refSize_ > 8) {
      return fail("trailer: reference size " + decimal(refSize_) + " not in 1..8");
    }
    if (count_ == 0) return fail("trailer: no objects");
    if (top_ >= count_) {
      return fail("trailer: top object " + decimal(top_) + " out of range (" + decimal(count_) +
                  " objects)");
    }
    // The offset table lies after the header and at least one object byte, and ends before the
    // trailer. The division keeps count_ * offsetSize_ from overflowing.
    if (table_ <= kHeaderSize || table_ > trailer || count_ > (trailer - table_) / offsetSize_) {
      return fail("trailer: offset table of " + decimal(count_) + " entries at " + decimal(table_) +
                  " out of range");
    }
    return {};
  }

  // The offset of object, which lies after the header and before the offset table.
  Result<std::uint64_t> offsetOf(std::uint64_t object) const {
    const std::uint64_t offset = number(table_ + object * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= table_) {
      return failObject(object, "offset " + decimal(offset) + " out of range");
    }
    return offset;
  }

  // The object reference at position, inside the bytes of object (already bounds-checked).
  Result<std::uint64_t> referenceAt(std::uint64_t object, std::uint64_t position) const {
    const std::uint64_t ref = number(position, refSize_);
    if (ref >= count_) return failObject(object, "reference " + decimal(ref) + " out of range");
    return ref;
  }

  // An integer of 2^exponent bytes at position: 1, 2 and 4 bytes are unsigned, 8 bytes signed,
  // 16 bytes signed and required to fit 64 bits.
  Result<std::int64_t> integerAt(std::uint64_t object, std::uint64_t position,
                                 unsigned exponent) const {
    if (exponent > 4) {
      return failObject(object, "integer width " + decimal(1u << exponent) + " not supported");
    }
    const unsigned width = 1u << exponent;
    if (position > table_ || width > table_ - position) {
      return failObject(object, "integer runs past the objects");
    }
    if (width <= 8) return static_cast<std::int64_t>(number(position, width));
    const std::uint64_t high = number(position, 8);
    const std::uint64_t low = number(position + 8, 8);
    if (high != ((low >> 63) ? ~std::uint64_t{0} : 0)) {
      return failObject(object, "integer out of range");
    }
    return static_cast<std::int64_t>(low);
  }

  Result<Object> inspect(std::uint64_t object) const {
    auto [offset, err] = offsetOf(object);
    if (err) return err;
    const unsigned marker = bytes_[offset];
    const unsigned low = marker & 0x0F;
    Object info;
    std::uint64_t position = offset + 1;
    auto unsupported = [&] {
      return Result<Object>(failObject(object, Format("unsupported marker %s", hex(marker))));
    };
    auto fixed = [&](Type type, std::uint64_t width) -> Result<Object> {
      if (width > table_ - position) return failObject(object, "value runs past the objects");
      info.type = type;
      info.payload = position;
      return info;
    };
    switch (marker >> 4) {
      case 0x0:
        if (marker != 0x08 && marker != 0x09) return unsupported();
        info.type = Type::Boolean;
        info.boolean = marker == 0x09;
        return info;
      case 0x1: {
        auto [value, intErr] = integerAt(object, position, low);
        if (intErr) return intErr;
        info.type = Type::Integer;
        info.integer = value;
        return info;
      }
      case 0x2:
        if (low != 2 && low != 3) return unsupported();
        return fixed(Type::Real, std::uint64_t{1} << low);
      case 0x3:
        if (low != 3) return unsupported();
        return fixed(Type::Date, 8);
      case 0x8: {
        const unsigned width = low + 1;
        if (width > 8) return failObject(object, "UID width " + decimal(width) + " not supported");
        if (width > table_ - position) return failObject(object, "UID runs past the objects");
        const std::uint64_t value = number(position, width);
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return failObject(object, "UID out of range");
        }
        info.type = Type::Uid;
        info.integer = static_cast<std::int64_t>(value);
        return info;
      }
      case 0x4:
        info.type = Type::Data;
        break;
      case 0x5:
        info.type = Type::String;
        break;
      case 0x6:
        info.type = Type::String;
        info.utf16 = true;
        break;
      case 0xA:
        info.type = Type::Array;
        break;
      case 0xD:
        info.type = Type::Dictionary;
        break;
      default:
        return unsupported();
    }
    // Objects with a length: the low nibble, or 0xF and an integer object that follows.
    info.count = low;
    if (low == 0x0F) {
      if (position >= table_ || (bytes_[position] >> 4) != 0x1) {
        return failObject(object, "length is not an integer");
      }
      auto [length, intErr] = integerAt(object, position + 1, bytes_[position] & 0x0F);
      if (intErr) return intErr;
      if (length < 0) return failObject(object, "negative length");
      info.count = static_cast<std::uint64_t>(length);
      position += 1 + (std::uint64_t{1} << (bytes_[position] & 0x0F));
    }
    std::uint64_t unit = 1;
    if (info.utf16) unit = 2;
    if (info.type == Type::Array) unit = refSize_;
    if (info.type == Type::Dictionary) unit = 2 * std::uint64_t{refSize_};
    if (info.count > (table_ - position) / unit) {
      return failObject(object, "length " + decimal(info.count) + " runs past the objects");
    }
    info.payload = position;
    return info;
  }

  static std::string hex(unsigned byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[(byte >> 4) & 0xF] + kDigits[byte & 0xF];
  }

  // Checks object and everything it references; nesting receives its container depth.
  Error walk(std::uint64_t object, int depth, int& nesting) {
    if (state_[object] == kOnPath) return failObject(object, "reference cycle");
    if (state_[object] >= kWalked) {
      nesting = state_[object] - kWalked;
      return {};
    }
    auto [info, err] = inspect(object);
    if (err) return err;
    nesting = 0;
    if (info.type == Type::Array || info.type == Type::Dictionary) {
      if (depth + 1 > kMaxNesting) {
        return failObject(object, "containers nested deeper than " + decimal(kMaxNesting));
      }
      state_[object] = kOnPath;
      const std::uint64_t refs = info.type == Type::Array ? info.count : 2 * info.count;
      int deepest = 0;
      for (std::uint64_t i = 0; i < refs; ++i) {
        auto [child, refErr] = referenceAt(object, info.payload + i * refSize_);
        if (refErr) return refErr;
        if (info.type == Type::Dictionary && i < info.count) {
          auto [key, keyErr] = inspect(child);
          if (keyErr) return keyErr;
          if (key.type != Type::String) return failObject(object, "dictionary key is not a string");
        }
        int childNesting = 0;
        if (Error childErr = walk(child, depth + 1, childNesting)) return childErr;
        deepest = std::max(deepest, childNesting);
      }
      nesting = 1 + deepest;
      if (depth + nesting > kMaxNesting) {
        return failObject(object, "containers nested deeper than " + decimal(kMaxNesting));
      }
    }
    state_[object] = static_cast<std::uint8_t>(kWalked + nesting);
    return {};
  }

  // The UTF-8 text of a key, or nothing when it is longer than any wanted key (and so matches
  // none: not even the empty key).
  Result<std::optional<std::string>> keyText(std::uint64_t object, std::size_t longest) const {
    auto [info, err] = inspect(object);
    if (err) return err;
    // A UTF-16 unit takes at least one byte in UTF-8, so more units than bytes cannot match.
    if (info.count > longest) return std::optional<std::string>();
    return std::optional<std::string>(text(info));
  }

  // Object, which the walk has checked, with everything below it, into value. Its containers
  // nest no deeper than kMaxNesting, but a child that is referenced again is kept again, so the
  // values kept for the record are counted.
  Error keep(std::uint64_t object, Value& value) {
    if (++kept_ > kMaxKeptValues) {
      return fail("more than " + decimal(kMaxKeptValues) + " values under the record's keys");
    }
    auto [info, err] = inspect(object);
    if (err) return err;
    value.type = info.type;
    value.boolean = info.boolean;
    value.integer = info.integer;
    switch (info.type) {
      case Type::String:
        value.text = text(info);
        return countText(value.text);
      case Type::Date: {
        auto [date, dateErr] = dateAt(object, info.payload);
        if (dateErr) return dateErr;
        value.date = date;
        return {};
      }
      case Type::Array:
        for (std::uint64_t i = 0; i < info.count; ++i) {
          auto [child, refErr] = referenceAt(object, info.payload + i * refSize_);
          if (refErr) return refErr;
          if (Error childErr = keep(child, value.items.emplace_back())) return childErr;
        }
        return {};
      case Type::Dictionary:
        for (std::uint64_t i = 0; i < info.count; ++i) {
          auto [keyRef, keyErr] = referenceAt(object, info.payload + i * refSize_);
          if (keyErr) return keyErr;
          auto [child, refErr] = referenceAt(object, info.payload + (info.count + i) * refSize_);
          if (refErr) return refErr;
          auto [key, keyInfoErr] = inspect(keyRef);
          if (keyInfoErr) return keyInfoErr;
          Entry& entry = value.entries.emplace_back();
          entry.key = text(key);
          if (Error textErr = countText(entry.key)) return textErr;
          if (Error childErr = keep(child, entry.value)) return childErr;
        }
        return {};
      default:
        return {};
    }
  }

  Error countText(const std::string& kept) {
    keptTextBytes_ += kept.size();
    if (keptTextBytes_ > kMaxKeptTextBytes) {
      return fail("more than " + decimal(kMaxKeptTextBytes) +
                  " bytes of text under the record's keys");
    }
    return {};
  }

  // A date: a big-endian 64-bit IEEE 754 number of seconds since 2001-01-01T00:00:00Z.
  Result<Time> dateAt(std::uint64_t object, std::uint64_t position) const {
    constexpr std::int64_t kReference = 978307200;  // 2001-01-01T00:00:00Z in Unix seconds
    const std::uint64_t bits = number(position, 8);
    double seconds = 0;
    static_assert(sizeof seconds == sizeof bits);
    std::memcpy(&seconds, &bits, sizeof seconds);
    // Far beyond the years a date may have, and NaN, are refused before any conversion.
    if (!(seconds > -1e15 && seconds < 1e15)) return failObject(object, "date out of range");
    const double whole = std::floor(seconds);
    const auto nanoseconds = static_cast<std::int32_t>((seconds - whole) * 1e9);
    const Time date = Time::FromUnix(static_cast<std::int64_t>(whole) + kReference,
                                     std::min(nanoseconds, 999'999'999), Zone::UTC());
    if (!isXmlDate(date)) return failObject(object, "date out of range");
    return date;
  }

  // The UTF-8 text of a string object.
  std::string text(const Object& info) const {
    if (!info.utf16) {
      return std::string(reinterpret_cast<const char*>(bytes_) + info.payload, info.count);
    }
    std::string utf8;
    for (std::uint64_t i = 0; i < info.count; ++i) {
      char32_t unit = static_cast<char32_t>(number(info.payload + 2 * i, 2));
      if (IsHighSurrogate(unit) && i + 1 < info.count) {
        const auto next = static_cast<char32_t>(number(info.payload + 2 * (i + 1), 2));
        if (const std::optional<char32_t> cp = PairSurrogates(unit, next)) {
          unit = *cp;
          ++i;
        }
      }
      AppendUtf8(utf8, unit);
    }
    return utf8;
  }

  std::string_view content_;
  const unsigned char* bytes_;
  std::uint64_t size_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t table_ = 0;
  std::vector<std::uint8_t> state_;
  std::size_t kept_ = 0;           // values kept so far
  std::size_t keptTextBytes_ = 0;  // and the bytes of their texts
};

}  // namespace

Result<Document> readBinaryPlist(std::string_view content, const Keys& keys) {
  return BinaryReader(content).read(keys);
}

}  // namespace kelvarin::plist
