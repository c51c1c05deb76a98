/*
 * Reads the text of a class diagram line by line into nodes, edges and groups.
 * ClassReader::statement picks the form of each line, and the state it carries between lines is
 * the class body that is open and the stack of open namespaces. Classes come into being at their
 * first mention, through classNamed, so a relation may name a class before its declaration. Each
 * statement either adds to the report's readable count or records a failure with its line number,
 * and reading goes on after such a failure.
 */
#include "diagram/parsed_diagram.h"

#include <cctype>
#include <optional>
#include <unordered_map>

namespace core::diagram {
namespace {

// The cast matters: isspace is undefined for negative values, which the bytes of UTF-8 text can be
// where char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Generic parameters are written between tildes (List~int~); they are shown with angle brackets.
std::string genericsAsText(std::string_view s) {
  // A tilde closes only when a parameter is open, no space precedes it and an ending character
  // follows. In List~List~int~~ the first two tildes open, as a letter follows each, and the last
  // two close, giving List<List<int>>.
  std::string out;
  int open = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '~') {
      out += s[i];
      continue;
    }
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    const bool closes = open > 0 && i > 0 && !isSpace(s[i - 1]) &&
                        (next == '\0' || next == '~' || isSpace(next) || next == ',' || next == ')' || next == '>' ||
                         next == ']' || next == '[' || next == ':' || next == '$' || next == '*');
    if (closes) {
      out += '>';
      --open;
    } else {
      out += '<';
      ++open;
    }
  }
  return out;
}

struct Relation {
  EdgeKind kind = EdgeKind::link;
  bool dashed = false;
  bool markOnLeft = false;
};

// Reads a relation arrow such as <|--, *--, o--, -->, ..>, ..|>, --, .. at s[i].
std::optional<Relation> relation(std::string_view s, std::size_t& i) {
  std::size_t k = i;
  std::string_view left;
  // "<|" has to come before "<", which would otherwise match first and leave the bar in the way. A
  // mark counts only if a line follows it directly.
  for (std::string_view m : {"<|", "*", "o", "<"}) {
    if (s.compare(k, m.size(), m) == 0 && k + m.size() + 1 < s.size() &&
        (s.compare(k + m.size(), 2, "--") == 0 || s.compare(k + m.size(), 2, "..") == 0)) {
      left = m;
      k += m.size();
      break;
    }
  }
  Relation r;
  if (s.compare(k, 2, "--") == 0)
    r.dashed = false;
  else if (s.compare(k, 2, "..") == 0)
    r.dashed = true;
  else
    return std::nullopt;
  const char c = s[k];
  while (k < s.size() && s[k] == c) ++k;
  std::string_view right;
  for (std::string_view m : {"|>", "*", "o", ">"}) {
    if (s.compare(k, m.size(), m) != 0) continue;
    // An 'o' or '*' joined to more text belongs to the next name: A--order links A to order, while
    // A --o B is an aggregation.
    if ((m == "o" || m == "*") && k + 1 < s.size() && !isSpace(s[k + 1]) && s[k + 1] != '"') continue;
    right = m;
    k += m.size();
    break;
  }
  // When both ends carry a mark the right one decides, so <--> is an association with its mark on
  // the right.
  const std::string_view mark = !right.empty() ? right : left;
  r.markOnLeft = right.empty() && !left.empty();
  if (mark == "<|" || mark == "|>")
    r.kind = r.dashed ? EdgeKind::realization : EdgeKind::inheritance;
  else if (mark == "*")
    r.kind = EdgeKind::composition;
  else if (mark == "o")
    r.kind = EdgeKind::aggregation;
  else if (mark == "<" || mark == ">")
    r.kind = r.dashed ? EdgeKind::dependency : EdgeKind::association;
  else
    r.kind = EdgeKind::link;
  i = k;
  return r;
}

bool relationAt(std::string_view s, std::size_t i) {
  std::size_t k = i;
  return relation(s, k).has_value();
}

// Holds references to the lines and the report, so both must outlive it. Serves for one read(),
// which moves the diagram out.
class ClassReader {
 public:
  ClassReader(const std::vector<SourceLine>& lines, ParseReport& report) : lines_(lines), report_(report) {}

  ParsedDiagram read() {
    d_.kind = DiagramKind::class_;
    for (const auto& line : bodyLines(lines_)) {
      line_ = line.number;
      statement(line.text);
      checkLimits(d_.nodes.size(), d_.edges.size());
    }
    // The move is needed because d_ is a member, which a plain return would copy.
    return std::move(d_);
  }

 private:
  // The text must not be empty, since an open body reads its last character.
  void statement(std::string_view t) {
    // Inside a body each line is a member, even one that looks like a relation, until a closing
    // brace. That brace may end a member's own line, as in "+area() }".
    if (openClass_ >= 0) {
      if (t == "}") {
        openClass_ = -1;
      } else {
        bool closes = t.back() == '}';
        if (closes) t = trim(t.substr(0, t.size() - 1));
        if (!t.empty()) member(static_cast<std::uint32_t>(openClass_), t);
        if (closes) openClass_ = -1;
      }
      report_.readable++;
      return;
    }
    // Closes the innermost namespace; a brace with nothing to close is accepted.
    if (t == "}") {
      if (!namespaces_.empty()) namespaces_.pop_back();
      report_.readable++;
      return;
    }
    if (startsWithWord(t, "direction")) {
      std::string_view dir = trim(t.substr(9));
      d_.direction = dir == "LR"   ? Direction::LR
                     : dir == "RL" ? Direction::RL
                     : dir == "BT" ? Direction::BT
                                   : Direction::TB;
      report_.readable++;
      return;
    }
    if (startsWithWord(t, "namespace")) {
      std::string_view name = trim(t.substr(9));
      if (!name.empty() && name.back() == '{') name = trim(name.substr(0, name.size() - 1));
      // The parent is read before this group goes on the stack, so a group never becomes its own
      // parent.
      d_.groups.push_back({std::string(name), cleanLabel(name), namespaces_.empty() ? -1 : namespaces_.back()});
      namespaces_.push_back(static_cast<int>(d_.groups.size()) - 1);
      report_.readable++;
      return;
    }
    if (startsWithWord(t, "class")) {
      classDeclaration(trim(t.substr(5)));
      return;
    }
    static constexpr std::string_view kIgnored[] = {"note",  "click",    "link",  "callback", "cssClass",
                                                    "style", "classDef", "title", "accTitle", "accDescr"};
    for (auto word : kIgnored) {
      // Needs the whole word, so a class called linkage is not taken for a link statement.
      if (t.substr(0, word.size()) == word &&
          (t.size() == word.size() || isSpace(t[word.size()]) || t[word.size()] == ':')) {
        report_.readable++;
        return;
      }
    }
    if (t.substr(0, 2) == "<<") {  // an annotation such as <<interface>> Shape
      report_.readable++;
      return;
    }
    relationOrMember(t);
  }

  // Stops at a space, a quote, ':', '{', '[' or an arrow, so Shape<|--Circle gives Shape. An 'o'
  // never ends a name, or Foo--Bar would be read as Fo with an aggregation; a hollow-diamond 'o'
  // on the left therefore needs a space before it.
  static std::string_view nameToken(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && !isSpace(s[i]) && s[i] != '"' && s[i] != ':' && s[i] != '{' && s[i] != '[' &&
           !(i > start && relationAt(s, i) && s[i] != 'o'))
      ++i;
    return s.substr(start, i - start);
  }

  // The key leaves out generics and backticks, so List~int~ and List are one class. A later
  // mention with generics updates the label, but the group stays that of the first mention.
  // Returns an index, since a reference into the nodes could dangle once the vector grows.
  std::uint32_t classNamed(std::string_view raw) {
    std::string_view name = raw;
    if (const auto css = name.find(":::"); css != std::string_view::npos) name = name.substr(0, css);
    std::string key(name.substr(0, name.find('~')));
    if (!key.empty() && key.front() == '`' && key.back() == '`' && key.size() >= 2) key = key.substr(1, key.size() - 2);
    auto [it, fresh] = index_.try_emplace(key, static_cast<std::uint32_t>(d_.nodes.size()));
    if (fresh) {
      ParsedNode n;
      n.id = key;
      n.label = cleanInlineLabel(genericsAsText(name));
      n.group = namespaces_.empty() ? -1 : namespaces_.back();
      d_.nodes.push_back(std::move(n));
    } else if (name.find('~') != std::string_view::npos) {
      d_.nodes[it->second].label = cleanInlineLabel(genericsAsText(name));
    }
    return it->second;
  }

  // Takes the parts after the name in a fixed order: a label in brackets, a ::: style, which is
  // skipped, then a body. "{ +area() }" adds one member and leaves nothing open, while a "{"
  // without its closing brace sets openClass_ for the lines that follow.
  void classDeclaration(std::string_view rest) {
    std::size_t i = 0;
    std::string_view name = nameToken(rest, i);
    if (name.empty()) {
      report_.fail(line_, "expected a class name after 'class'");
      return;
    }
    const std::uint32_t cls = classNamed(name);
    std::string_view tail = trim(rest.substr(i));
    if (!tail.empty() && tail.front() == '[') {
      const std::size_t close = tail.find(']');
      if (close != std::string_view::npos) {
        d_.nodes[cls].label = cleanInlineLabel(tail.substr(1, close - 1));
        tail = trim(tail.substr(close + 1));
      }
    }
    if (tail.substr(0, 3) == ":::")
      tail = trim(
          tail.substr(tail.find_first_of(" {") == std::string_view::npos ? tail.size() : tail.find_first_of(" {")));
    if (!tail.empty() && tail.front() == '{') {
      std::string_view body = trim(tail.substr(1));
      if (!body.empty() && body.back() == '}') {
        body = trim(body.substr(0, body.size() - 1));
        if (!body.empty()) member(cls, body);
      } else {
        if (!body.empty()) member(cls, body);
        openClass_ = static_cast<int>(cls);
      }
    }
    report_.readable++;
  }

  // A parenthesis makes the member a method. Only methods lose trailing marks: "+area()$" becomes
  // "+area()", but a field ending in '*' keeps it.
  void member(std::uint32_t cls, std::string_view text) {
    text = trim(text);
    if (text.empty() || text.substr(0, 2) == "<<") return;
    std::string shown = cleanInlineLabel(genericsAsText(text));
    const bool isMethod = shown.find('(') != std::string::npos;
    // Trailing classifiers ($ static, * abstract) are styles the painters do not draw.
    while (!shown.empty() && (shown.back() == '$' || shown.back() == '*') && isMethod) shown.pop_back();
    d_.nodes[cls].members.push_back({shown, isMethod});
  }

  // Leading spaces are skipped even when no quote follows. An unclosed quote gives an empty string
  // and leaves i on the quote.
  static std::string quoted(std::string_view s, std::size_t& i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size() || s[i] != '"') return {};
    const std::size_t close = s.find('"', i + 1);
    if (close == std::string_view::npos) return {};
    std::string out = cleanInlineLabel(s.substr(i + 1, close - i - 1));
    i = close + 1;
    return out;
  }

  void relationOrMember(std::string_view t) {
    std::size_t i = 0;
    std::string_view a = nameToken(t, i);
    if (a.empty()) {
      report_.fail(line_, "expected a class name, found " + quoteForMessage(t));
      return;
    }
    // Works on a copy, so that i still marks the end of the name for the member and bare-name
    // forms below.
    std::size_t j = i;
    const std::string cardA = quoted(t, j);
    while (j < t.size() && isSpace(t[j])) ++j;
    if (auto rel = relation(t, j)) {
      const std::string written(trim(t.substr(i, j - i)));
      const std::string cardB = quoted(t, j);
      while (j < t.size() && isSpace(t[j])) ++j;
      std::string_view b = nameToken(t, j);
      if (b.empty()) {
        report_.fail(line_, "expected a class after '" + written + "'");
        return;
      }
      std::string label;
      std::string_view after = trim(t.substr(j));
      if (!after.empty() && after.front() == ':') label = cleanInlineLabel(after.substr(1));
      // Classes are added only once both names are read, so a relation that fails leaves no stray
      // node.
      const std::uint32_t ia = classNamed(a);
      const std::uint32_t ib = classNamed(b);
      ParsedEdge e;
      e.kind = rel->kind;
      e.dashed = rel->dashed;
      e.label = std::move(label);
      // Edges run towards the mark. Shape <|-- Circle goes from Circle to Shape, so the end labels
      // swap as well, and rankBackwards records that the edge runs against the written order.
      if (rel->markOnLeft) {
        e.from = ib, e.to = ia, e.tailLabel = cardB, e.headLabel = cardA, e.rankBackwards = true;
      } else {
        e.from = ia, e.to = ib, e.tailLabel = cardA, e.headLabel = cardB;
      }
      d_.edges.push_back(std::move(e));
      report_.readable++;
      return;
    }
    std::string_view after = trim(t.substr(i));
    if (!after.empty() && after.front() == ':') {
      member(classNamed(a), after.substr(1));
      report_.readable++;
      return;
    }
    if (after.empty()) {  // a bare class name
      classNamed(a);
      report_.readable++;
      return;
    }
    report_.fail(line_, "expected a relation or ':' after " + quoteForMessage(a));
  }

  const std::vector<SourceLine>& lines_;
  ParseReport& report_;
  ParsedDiagram d_;
  // Number of the line being read, for failure messages.
  int line_ = 0;
  // Index in d_.nodes of the class whose body is open, or -1.
  int openClass_ = -1;
  // Open namespaces as indexes into d_.groups, innermost last.
  std::vector<int> namespaces_;
  // Class key to its position in d_.nodes; nodes are only appended, so positions stay valid.
  std::unordered_map<std::string, std::uint32_t> index_;
};

}  // namespace

ParsedDiagram parseClassDiagram(const std::vector<SourceLine>& lines, ParseReport& report) {
  return ClassReader(lines, report).read();
}

}  // namespace core::diagram
