#include "fakes/xml_tree.hpp"

#include <span>
#include <utility>

#include "plist-manager/xml_reader.hpp"

namespace kelvarin::testing {

namespace {

// Builds the tree from the reader's values: each container is open on the stack until its end.
class TreeBuilder final : public plist::XmlListener {
 public:
  Node root;

  void Key(std::string_view key) override { open_.back().key = key; }
  void Begin(plist::Type container) override {
    open_.push_back({});
    open_.back().node.type = container;
  }
  void End() override {
    Node node = std::move(open_.back().node);
    open_.pop_back();
    add(std::move(node));
  }
  void Scalar(const plist::Value& value) override {
    Node node;
    node.type = value.type;
    node.boolean = value.boolean;
    node.integer = value.integer;
    node.text = value.text;
    add(std::move(node));
  }

 private:
  struct Open {
    Node node;
    std::string key;  // a dictionary's last key
  };

  void add(Node node) {
    if (open_.empty()) {
      root = std::move(node);
    } else if (open_.back().node.type == plist::Type::Dictionary) {
      open_.back().node.entries.push_back({std::move(open_.back().key), std::move(node)});
    } else {
      open_.back().node.items.push_back(std::move(node));
    }
  }

  std::vector<Open> open_;
};

}  // namespace

const Node* Node::Find(std::string_view key) const {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->key == key) return &entry->value;
  }
  return nullptr;
}

Result<Node> readXmlTree(std::string_view content) {
  const plist::Keys none{std::span<const PlistBinding>{}};
  TreeBuilder tree;
  if (Error err = plist::readXmlPlist(content, none, &tree).err) return err;
  return std::move(tree.root);
}

}  // namespace kelvarin::testing
