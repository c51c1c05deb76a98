/*
 * Reads a sequence diagram line by line into nodes (participants) and edges (messages). Each line
 * is tried as a declaration, then as an accepted keyword, then as a message, and the first reading
 * that fits wins. A participant is created at its first mention, declared or not, so node order is
 * the order of appearance, and edges refer to nodes by that index. A refused line goes to the
 * report and reading continues; passing the node limit throws instead.
 */
#include "diagram/parsed_diagram.h"

#include <cctype>
#include <unordered_map>

namespace core::diagram {
namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// An arrow as written, and whether its line is dashed; the text points at a string literal, so
// copies stay valid.
struct Arrow {
  std::string_view text;
  bool dashed;
};

// Longest first, so that "-->>" is not read as "-->".
constexpr Arrow kArrows[] = {
    {"<<-->>", true}, {"<<->>", false}, {"-->>", true}, {"->>", false}, {"--x", true},
    {"-x", false},    {"--)", true},    {"-)", false},  {"-->", true},  {"->", false},
};

class SequenceReader {
 public:
  SequenceReader(const std::vector<SourceLine>& lines, ParseReport& report) : lines_(lines), report_(report) {}

  // Good for one call per reader, since it gives its diagram away at the end.
  ParsedDiagram read() {
    d_.kind = DiagramKind::sequence;
    for (const auto& line : bodyLines(lines_)) {
      line_ = line.number;
      statement(line.text);
      checkLimits(d_.nodes.size(), 0);  // messages are laid out in rows: no cost beyond their count
    }
    // The explicit move is needed: d_ is a member, so a plain return would copy it.
    return std::move(d_);
  }

 private:
  // Matches without regard to case, but `word` itself must be lower case. The word must end at
  // white space, a colon or the end of the line: "title: Login" matches "title", while
  // "ending->>B" does not match "end" and goes on to be read as a message.
  static bool keyword(std::string_view t, std::string_view word) {
    if (t.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(t[i])) != word[i]) return false;
    return t.size() == word.size() || isSpace(t[word.size()]) || t[word.size()] == ':';
  }

  void statement(std::string_view t) {
    // Only the word is dropped here, so "create participant B" goes on as the plain declaration
    // "participant B".
    if (keyword(t, "create")) t = trim(t.substr(6));
    if (keyword(t, "participant") || keyword(t, "actor")) {
      declare(trim(t.substr(keyword(t, "actor") ? 5 : 11)));
      return;
    }
    // Blocks, notes and activations are accepted; the layout does not draw them.
    static constexpr std::string_view kAccepted[] = {
        "loop",       "alt",   "else",     "opt",      "par",   "and",      "critical",   "option",
        "break",      "rect",  "box",      "end",      "note",  "activate", "deactivate", "destroy",
        "autonumber", "title", "acctitle", "accdescr", "links", "link"};
    // Must run before message(): a line such as "loop every minute" has no arrow and would be
    // reported as an error.
    for (auto word : kAccepted) {
      if (keyword(t, word)) {
        report_.readable++;
        return;
      }
    }
    message(t);
  }

  void declare(std::string_view rest) {
    if (rest.empty()) {
      report_.fail(line_, "expected a name after 'participant'");
      return;
    }
    std::string_view id = rest;
    std::string_view alias;
    // "A as Alice Smith" gives id "A" and alias "Alice Smith"; the split is at the first " as ".
    if (const auto as = rest.find(" as "); as != std::string_view::npos) {
      id = trim(rest.substr(0, as));
      alias = trim(rest.substr(as + 4));
    }
    if (const auto config = id.find("@{"); config != std::string_view::npos) id = trim(id.substr(0, config));
    if (id.size() >= 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
    // Declaring a known id again returns the existing node, so a participant first met in a
    // message can still get its alias later.
    const std::uint32_t p = participant(id);
    if (!alias.empty()) d_.nodes[p].label = cleanLabel(alias);
    report_.readable++;
  }

  std::uint32_t participant(std::string_view id) {
    std::string key(trim(id));
    // The index stored is the position the new node is about to take, so the map and d_.nodes must
    // grow together. Nodes are not removed or reordered here, which keeps the indexes in the edges
    // valid.
    auto [it, fresh] = index_.try_emplace(key, static_cast<std::uint32_t>(d_.nodes.size()));
    if (fresh) {
      ParsedNode n;
      n.id = key;
      n.label = cleanLabel(key);
      d_.nodes.push_back(std::move(n));
    }
    return it->second;
  }

  void message(std::string_view t) {
    // Arrows are looked for only before the first colon, so message text may contain "->" freely.
    // Without a colon the whole line is searched.
    const std::size_t colon = t.find(':');
    const std::string_view head = t.substr(0, colon);
    // Arrows with a head first: "-x" and "-)" also occur inside names such as "api-xyz".
    for (bool headed : {true, false}) {
      // Starting at 1 leaves at least one character for the sender. The leftmost arrow of the
      // current pass wins, and table order decides between arrows at the same position: in
      // "api-xyz->>B" the first pass finds "->>" at 7, so the sender is "api-xyz".
      for (std::size_t i = 1; i < head.size(); ++i) {
        for (const Arrow& a : kArrows) {
          if ((a.text.find('>') != std::string_view::npos) != headed) continue;
          if (head.compare(i, a.text.size(), a.text) != 0) continue;
          addMessage(t, colon, head.substr(0, i), head.substr(i + a.text.size()), a);
          return;
        }
      }
    }
    report_.fail(line_, "expected a message such as 'A->>B: text', found " + quoteForMessage(t));
  }

  void addMessage(std::string_view t, std::size_t colon, std::string_view from, std::string_view to, const Arrow& a) {
    from = trim(from);
    to = trim(to);
    while (!to.empty() && (to.front() == '+' || to.front() == '-')) to = trim(to.substr(1));
    // Checked before participant() is called, so that a refused line leaves no stray node behind.
    if (from.empty() || to.empty()) {
      report_.fail(line_, to.empty() ? "expected a participant after '" + std::string(a.text) + "'"
                                     : "expected a participant before '" + std::string(a.text) + "'");
      return;
    }
    ParsedEdge e;
    e.from = participant(from);
    e.to = participant(to);
    e.dashed = a.dashed;
    e.kind = a.dashed ? EdgeKind::reply : EdgeKind::flow;
    // Later colons stay in the label: "A->>B: at 10:30" is labelled "at 10:30".
    if (colon != std::string_view::npos) e.label = cleanInlineLabel(t.substr(colon + 1));
    d_.edges.push_back(std::move(e));
    report_.readable++;
  }

  // Both references must outlive the reader; the report belongs to the caller and is filled as
  // reading goes on.
  const std::vector<SourceLine>& lines_;
  ParseReport& report_;
  ParsedDiagram d_;
  int line_ = 0;
  std::unordered_map<std::string, std::uint32_t> index_;
};

}  // namespace

ParsedDiagram parseSequence(const std::vector<SourceLine>& lines, ParseReport& report) {
  return SequenceReader(lines, report).read();
}

}  // namespace core::diagram
