// Reading of XML property lists with expat.
//
// No external entity or DTD is ever loaded: there is no external-entity handler and parameter
// entities are not parsed. The document type declaration that property-list files carry is read
// and ignored; a document that declares entities, or refers to one that is not predefined, is
// refused, so no entity is ever expanded.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "plist-manager/binding.hpp"

namespace kelvarin::plist {

// Receives every value of an XML property list as the reader checks it, in document order, for
// a caller that wants more of the document than a record's keys. Scalars come with their text:
// a string, real or date as written (Value::text), an integer or boolean by its value.
class XmlListener {
 public:
  virtual ~XmlListener() = default;
  // A dictionary's key; the value under it follows.
  virtual void Key(std::string_view key) = 0;
  // A dictionary or array begins; its values follow, then End().
  virtual void Begin(Type container) = 0;
  virtual void End() = 0;
  virtual void Scalar(const Value& value) = 0;
};

// Reads content as an XML property list. Content that is no XML property list at all (not
// well-formed XML up to its first element, no element, or a first element that property lists do
// not use) is read as a text property list instead (readTextPlist). Once a property-list element
// has begun, a failure is final: "plist: error parsing XML property list: REASON".
//
// With a listener, each value also goes to it and only XML is read: content that is no XML
// property list fails with "...: not an XML property list". A listener may throw; the read then
// stops and fails ("out of memory" for std::bad_alloc, else the exception's text), and the
// exception goes no further.
Result<Document> readXmlPlist(std::string_view content, const Keys& keys,
                              XmlListener* listener = nullptr);

}  // namespace kelvarin::plist
