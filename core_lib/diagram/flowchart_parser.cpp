/*
 * Turns the lines of a Mermaid flowchart into nodes, groups and edges, and reports what it cannot
 * read instead of stopping at the first fault. One FlowchartReader serves one call: it gathers the
 * group ids of the lines, takes the statements in order, and resolves the edges last. chain() does
 * the main work, letting nodeGroup() and link() take turns at moving one position through the
 * statement. Edges wait as pairs of ids until the end, because a link to a group ends at that
 * group's first node, which may come later in the source.
 */
#include "diagram/parsed_diagram.h"

#include <cctype>
#include <optional>
#include <unordered_map>

namespace core::diagram {
namespace {

struct Link {
  std::string written;  // the arrow as written, for messages
  std::string label;
  bool dashed = false;
  // Such a link still brings its nodes into the diagram, but chain() makes no edge of it.
  bool invisible = false;
};

// labelEnd() takes the last character of open and the first of close as the nesting pair, so
// neither may be empty.
struct Shape {
  std::string_view open;
  std::string_view close;
  NodeShape shape;
};

// Longest openers first; the nearest of the four painted shapes stands in for the others.
constexpr Shape kShapes[] = {
    {"(((", ")))", NodeShape::rounded}, {"([", "])", NodeShape::rounded}, {"[(", ")]", NodeShape::cylinder},
    {"[[", "]]", NodeShape::rect},      {"((", "))", NodeShape::rounded}, {"{{", "}}", NodeShape::rect},
    {"[/", "/]", NodeShape::rect},      {"[/", "\\]", NodeShape::rect},   {"[\\", "\\]", NodeShape::rect},
    {"[\\", "/]", NodeShape::rect},     {"[", "]", NodeShape::rect},      {"(", ")", NodeShape::rounded},
    {"{", "}", NodeShape::diamond},     {">", "]", NodeShape::rect},
};

// A single dash inside a name does not match, so "my-node" stays one id, while in "A-->B" the id
// ends before "--". compare() clips at the end of the text, so i may be as large as s.size() but
// no larger.
bool isLinkStart(std::string_view s, std::size_t i) {
  auto at = [&](std::string_view t) { return s.compare(i, t.size(), t) == 0; };
  return at("--") || at("==") || at("-.") || at("~~~") || at("<-") || at("<=") || at("->");
}

// The cast is needed because std::isspace is undefined for negative values, which bytes of UTF-8
// text have where char is signed. '-' and '=' are not listed, since isLinkStart() judges them by
// what follows.
bool isIdStop(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '(' || c == ')' || c == '{' ||
         c == '}' || c == '|' || c == '&' || c == ';' || c == '"' || c == '>' || c == '@' || c == ',';
}

// A name not listed here gives a rectangle, so an unknown shape is no error.
NodeShape shapeByName(std::string_view name) {
  if (name == "diam" || name == "diamond" || name == "decision" || name == "question") return NodeShape::diamond;
  if (name == "cyl" || name == "cylinder" || name == "db" || name == "database" || name == "disk" ||
      name == "lin-cyl" || name == "h-cyl" || name == "das")
    return NodeShape::cylinder;
  if (name == "rounded" || name == "stadium" || name == "pill" || name == "circle" || name == "circ" ||
      name == "event" || name == "terminal" || name == "dbl-circ" || name == "sm-circ" || name == "start" ||
      name == "stop" || name == "f-circ" || name == "fr-circ")
    return NodeShape::rounded;
  return NodeShape::rect;
}

class FlowchartReader {
 public:
  // Keeps references to both arguments, so they must outlive the reader.
  FlowchartReader(const std::vector<SourceLine>& lines, ParseReport& report) : lines_(lines), report_(report) {}

  // Works once per reader, as it moves the result out of d_.
  ParsedDiagram read() {
    d_.kind = DiagramKind::flowchart;
    // Must come before the first statement: a chain may link to a group whose subgraph line is
    // further down.
    collectGroupIds();
    bool header = true;
    for (const auto& line : lines_) {
      line_ = line.number;
      for (std::string_view st : splitStatements(line.text)) {
        st = trim(st);
        if (st.empty()) continue;
        if (header) {
          header = false;
          readHeader(st);
          continue;
        }
        statement(st);
        // Pending edges are counted here, since d_.edges stays empty until resolveEdges().
        checkLimits(d_.nodes.size(), pending_.size());
      }
    }
    resolveEdges();
    return std::move(d_);
  }

 private:
  // Each end is a node id, or a group id behind the marker "\x02" that nodeGroup() puts there and
  // endpoint() takes off.
  struct PendingEdge {
    std::string from, to;
    Link link;
  };

  // Splits at semicolons outside quotes, brackets and |labels|. The pieces are views into the text
  // and may be empty; read() skips those. An unclosed quote keeps the rest of the line in one
  // piece.
  static std::vector<std::string_view> splitStatements(std::string_view text) {
    std::vector<std::string_view> out;
    bool quoted = false;
    int depth = 0;
    bool piped = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == '[' || c == '(' || c == '{') ++depth;
      // Stopping at zero matters for "A>text]", whose closer has no counted opener; a negative
      // depth would hide the semicolons after it.
      if ((c == ']' || c == ')' || c == '}') && depth > 0) --depth;
      if (c == '|' && depth == 0) piped = !piped;
      if (c == ';' && depth == 0 && !piped) {
        // Mermaid's entity codes (#quot;) end in a semicolon too.
        std::size_t k = i;
        while (k > start && std::isalnum(static_cast<unsigned char>(text[k - 1]))) --k;
        // For "#quot;" k walks back over "quot" to just behind '#', so this semicolon belongs to
        // the text. At least one letter or digit must stand between the two.
        if (k > start && text[k - 1] == '#' && k < i) continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    out.push_back(text.substr(start));
    return out;
  }

  // The first word was already judged by parseMermaid(), so only the direction is read: "graph LR"
  // gives LR, and a missing or other direction gives TB.
  void readHeader(std::string_view st) {
    std::size_t sp = 0;
    while (sp < st.size() && !std::isspace(static_cast<unsigned char>(st[sp]))) ++sp;
    std::string_view dir = trim(st.substr(sp));
    if (dir == "LR")
      d_.direction = Direction::LR;
    else if (dir == "RL")
      d_.direction = Direction::RL;
    else if (dir == "BT")
      d_.direction = Direction::BT;
    else
      d_.direction = Direction::TB;
  }

  struct GroupHeader {
    std::string id;
    std::string label;
  };

  // Called by both passes, so that the id collected ahead is formed in the same way as the id
  // stored in d_.groups. Without a bracketed title the whole text serves as id and label, the id
  // losing its surrounding quotes.
  GroupHeader groupHeader(std::string_view rest) {
    rest = trim(rest);
    GroupHeader h;
    const std::size_t bracket = rest.find('[');
    if (bracket != std::string_view::npos && bracket > 0 && rest.back() == ']') {
      h.id = std::string(trim(rest.substr(0, bracket)));
      // For "one[Title]" the size is 10 and the bracket at 3, so 10 - 3 - 2 = 5 characters remain:
      // "Title".
      h.label = cleanLabel(rest.substr(bracket + 1, rest.size() - bracket - 2));
    } else {
      h.label = cleanLabel(rest);
      h.id = std::string(rest.size() >= 2 && rest.front() == '"' && rest.back() == '"' ? rest.substr(1, rest.size() - 2)
                                                                                       : rest);
    }
    return h;
  }

  void collectGroupIds() {
    for (const auto& line : lines_)
      if (startsWithWord(line.text, "subgraph")) groupIds_[groupHeader(line.text.substr(8)).id] = true;
  }

  void statement(std::string_view st) {
    if (startsWithWord(st, "subgraph")) {
      GroupHeader h = groupHeader(st.substr(8));
      // The control character keeps a made-up id apart from ids typed in ordinary text, and the
      // group count makes it differ from the other made-up ones.
      if (h.id.empty()) h.id = "\x01group" + std::to_string(d_.groups.size());
      // The parent is the innermost open group. It was added earlier, so a parent's index is
      // always below its child's.
      d_.groups.push_back({h.id, h.label, stack_.empty() ? -1 : stack_.back()});
      stack_.push_back(static_cast<int>(d_.groups.size()) - 1);
      report_.readable++;
      return;
    }
    if (st == "end") {
      if (!stack_.empty()) stack_.pop_back();
      report_.readable++;
      return;
    }
    static constexpr std::string_view kIgnored[] = {"direction", "classDef", "class",    "style", "linkStyle",
                                                    "click",     "accTitle", "accDescr", "title"};
    // These statements do not affect the layout but count as readable, so a diagram with much
    // styling is not taken for a broken one. The character after the word is checked to let
    // "classA --> B" through to chain().
    for (auto word : kIgnored) {
      if (st.substr(0, word.size()) == word &&
          (st.size() == word.size() || std::isspace(static_cast<unsigned char>(st[word.size()])) ||
           st[word.size()] == ':')) {
        report_.readable++;
        return;
      }
    }
    chain(st);
  }

  void skipSpaces(std::string_view s, std::size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }

  // Reads "id", "id[label]", "id@{ shape: x, label: y }" and the like; nullopt when none is there.
  std::optional<std::string> node(std::string_view s, std::size_t& i) {
    // The first character is not tested as a link start. For "-->B" the loop takes '-' and stops
    // at "->"; the trimming below then empties the id, and the caller learns that no node is here.
    const std::size_t start = i;
    while (i < s.size() && !isIdStop(s[i]) && !(i > start && isLinkStart(s, i))) ++i;
    std::string id(s.substr(start, i - start));
    // Cuts a style class off: "A:::big" becomes "A", while i stays behind the whole text.
    if (const auto css = id.find(":::"); css != std::string::npos) id.resize(css);
    while (!id.empty() && (id.back() == ':' || id.back() == '-')) id.pop_back();
    if (id.empty()) {
      i = start;
      return std::nullopt;
    }
    std::size_t j = i;
    skipSpaces(s, j);
    if (j < s.size() && s[j] == '@' && j + 1 < s.size() && s[j + 1] == '{') {
      const std::size_t close = s.find('}', j);
      if (close == std::string_view::npos) {
        report_.fail(line_, "missing '}' after '" + id + "@{'");
        errorInStatement_ = true;
        i = s.size();
        return id;
      }
      define(id, s.substr(j + 2, close - j - 2));
      i = close + 1;
      skipClassSuffix(s, i);
      return id;
    }
    // '>' opens a label only when it touches the id, as in "A>text]"; the other openers may follow
    // after spaces.
    if (j < s.size() && (s[j] == '[' || s[j] == '(' || s[j] == '{' || (s[j] == '>' && j == i))) {
      // An opener without its closer falls through to a later entry. "A[/usr/bin]" matches "[/"
      // but finds neither "/]" nor "\]", so "[" takes it with the label "/usr/bin".
      for (const Shape& shape : kShapes) {
        if (s.compare(j, shape.open.size(), shape.open) != 0) continue;
        if (auto end = labelEnd(s, j + shape.open.size(), shape)) {
          const std::string_view raw = s.substr(j + shape.open.size(), *end - j - shape.open.size());
          define(id, shape.shape, cleanLabel(raw));
          i = *end + shape.close.size();
          skipClassSuffix(s, i);
          return id;
        }
      }
      report_.fail(line_,
                   "missing '" + std::string(closerOf(s[j])) + "' after the label of node " + quoteForMessage(id));
      errorInStatement_ = true;
      // Skipping to the end makes chain() stop without reporting the rest of the same broken
      // label.
      i = s.size();
      define(id, NodeShape::rect, "");
      return id;
    }
    mention(id);
    return id;
  }

  // Serves the message only and names the closer for the first character, so an unclosed "([" asks
  // for ')'.
  static std::string_view closerOf(char open) { return open == '(' ? ")" : open == '{' ? "}" : "]"; }

  // Handles the class behind a label, as in "A[x]:::big"; a class directly behind the id is cut
  // off in node().
  static void skipClassSuffix(std::string_view s, std::size_t& i) {
    if (s.compare(i, 3, ":::") != 0) return;
    i += 3;
    while (i < s.size() && !isIdStop(s[i]) && !isLinkStart(s, i)) ++i;
  }

  // Where the closer of a label starting at `from` is; quoted labels may hold any closer.
  static std::optional<std::size_t> labelEnd(std::string_view s, std::size_t from, const Shape& shape) {
    std::size_t k = from;
    while (k < s.size() && s[k] == ' ') ++k;
    // If the closer does not follow the second quote, the quotes are treated as ordinary text by
    // the scan below.
    if (k < s.size() && s[k] == '"') {
      const std::size_t q = s.find('"', k + 1);
      if (q != std::string_view::npos) {
        std::size_t e = q + 1;
        while (e < s.size() && s[e] == ' ') ++e;
        if (s.compare(e, shape.close.size(), shape.close) == 0) return e;
      }
    }
    // A label opened by '>' ends in ']', so '[' is what nests inside it.
    const char open = shape.open.back() == '>' ? '[' : shape.open.back();
    const char close = shape.close.front();
    int depth = 0;
    for (std::size_t e = from; e < s.size(); ++e) {
      // The closer counts only outside nested brackets. In "((a (b)))" the first ')' just closes
      // "(b", and the "))" after it ends the label "a (b)".
      if (depth == 0 && s.compare(e, shape.close.size(), shape.close) == 0) return e;
      if (s[e] == open && open != close)
        ++depth;
      else if (s[e] == close && depth > 0)
        --depth;
    }
    return std::nullopt;
  }

  // Reads "key: value" pairs separated by commas and ignores keys other than shape and label.
  void define(const std::string& id, std::string_view props) {
    NodeShape shape = NodeShape::rect;
    std::string label;
    bool labelled = false;
    std::size_t p = 0;
    while (p < props.size()) {
      std::size_t colon = props.find(':', p);
      if (colon == std::string_view::npos) break;
      std::string_view key = trim(props.substr(p, colon - p));
      std::size_t v = colon + 1;
      while (v < props.size() && props[v] == ' ') ++v;
      std::size_t end;
      // A quoted value runs to its second quote, so commas and colons inside it do not start a new
      // pair. Without a second quote it takes the rest.
      if (v < props.size() && props[v] == '"') {
        end = props.find('"', v + 1);
        end = end == std::string_view::npos ? props.size() : end + 1;
      } else {
        end = props.find(',', v);
        if (end == std::string_view::npos) end = props.size();
      }
      std::string_view value = trim(props.substr(v, end - v));
      if (key == "shape") shape = shapeByName(value);
      if (key == "label") {
        label = cleanLabel(value);
        labelled = true;
      }
      p = props.find(',', end);
      if (p == std::string_view::npos) break;
      ++p;
    }
    define(id, shape, labelled ? label : std::string());
  }

  // The shape is replaced each time, the label only by a non-empty one: after "A[Start]", "A@{
  // shape: diam }" makes a diamond still labelled "Start".
  void define(const std::string& id, NodeShape shape, std::string label) {
    ParsedNode& n = mention(id);
    n.shape = shape;
    if (!label.empty()) n.label = std::move(label);
  }

  // Finds the node or adds it with its id as label. The reference is good only until the next node
  // is added, since d_.nodes may then move.
  ParsedNode& mention(const std::string& id) {
    auto [it, fresh] = index_.try_emplace(id, static_cast<std::uint32_t>(d_.nodes.size()));
    if (fresh) {
      ParsedNode n;
      n.id = id;
      n.label = cleanLabel(id);
      d_.nodes.push_back(std::move(n));
    }
    ParsedNode& n = d_.nodes[it->second];
    // The first group that mentions a node keeps it; a node first seen outside any group joins the
    // first one that mentions it later.
    if (n.group < 0 && !stack_.empty()) n.group = stack_.back();
    return n;
  }

  // One or more nodes joined by '&'; an id naming a group is kept as a group reference.
  std::vector<std::string> nodeGroup(std::string_view s, std::size_t& i) {
    std::vector<std::string> ids;
    for (;;) {
      skipSpaces(s, i);
      std::size_t before = i;
      // Looks ahead by the same id rule as node(), which cannot be called yet because it would add
      // a node named after the group.
      std::size_t probe = i;
      while (probe < s.size() && !isIdStop(s[probe]) && !(probe > i && isLinkStart(s, probe))) ++probe;
      const std::string bare(s.substr(i, probe - i));
      std::size_t after = probe;
      skipSpaces(s, after);
      const bool shaped =
          after < s.size() && (s[after] == '[' || s[after] == '(' || s[after] == '{' || s[after] == '@');
      // A node already read under this id takes precedence over the group, and a label or "@"
      // behind the id makes it a node too.
      if (!bare.empty() && groupIds_.count(bare) && !index_.count(bare) && !shaped) {
        ids.push_back("\x02" + bare);
        i = probe;
      } else if (auto id = node(s, i)) {
        ids.push_back(*id);
      } else {
        i = before;
        break;
      }
      std::size_t j = i;
      skipSpaces(s, j);
      if (j < s.size() && s[j] == '&') {
        i = j + 1;
        continue;
      }
      break;
    }
    return ids;
  }

  // Reads one arrow with its label and moves i behind it. On nullopt i is unchanged, so chain()
  // can quote the unread text.
  std::optional<Link> link(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    Link l;
    std::size_t k = i;
    if (k < s.size() &&
        (s[k] == '<' || ((s[k] == 'o' || s[k] == 'x') && k + 1 < s.size() && (s[k + 1] == '-' || s[k + 1] == '='))))
      ++k;
    // 'o' and 'x' end an arrow only before a space, '|' or the end of the text: "A ---x B" has a
    // cross, while "A ---xray" links to the node "xray".
    auto endMarker = [&](std::size_t& p) {
      if (p < s.size() && s[p] == '>')
        ++p;
      else if (p < s.size() && (s[p] == 'o' || s[p] == 'x') &&
               (p + 1 >= s.size() || s[p + 1] == ' ' || s[p + 1] == '|'))
        ++p;
    };
    auto run = [&](std::size_t& p, char c) {
      std::size_t n = 0;
      while (p < s.size() && s[p] == c) ++p, ++n;
      return n;
    };
    if (s.compare(k, 3, "~~~") == 0) {
      run(k, '~');
      l.invisible = true;
    } else if (s.compare(k, 2, "-.") == 0) {
      l.dashed = true;
      ++k;
      run(k, '.');
      if (k < s.size() && s[k] != '-' && s[k] != '>') {
        // "-. text .->"
        const std::size_t close = s.find(".-", k);
        if (close == std::string_view::npos) return fail(i, start);
        l.label = cleanInlineLabel(s.substr(k, close - k));
        k = close;
        run(k, '.');
      }
      run(k, '-');
      endMarker(k);
    } else if (s.compare(k, 2, "--") == 0 || s.compare(k, 2, "==") == 0) {
      const char c = s[k];
      const std::size_t n = run(k, c);
      // Just two characters with no arrow end open an inline label, so "A -- yes --> B" is
      // labelled "yes". Three or more, as in "A --- B", are a complete link.
      if (n == 2 && k < s.size() && s[k] != '>' &&
          !((s[k] == 'o' || s[k] == 'x') && (k + 1 >= s.size() || s[k + 1] == ' ')) && s[k] != '|') {
        // "-- text -->" or "== text ==>"
        const std::string two(2, c);
        std::size_t close = s.find(two, k);
        if (close == std::string_view::npos) return fail(i, start);
        l.label = cleanInlineLabel(s.substr(k, close - k));
        k = close;
        run(k, c);
      }
      endMarker(k);
    } else if (s.compare(k, 2, "->") == 0 || s.compare(k, 2, "=>") == 0) {
      k += 2;  // a single-dash arrow is not Mermaid, but its meaning is plain
    } else {
      return std::nullopt;
    }
    // Taken before the |label| is read, so messages show the arrow alone.
    l.written = std::string(s.substr(start, k - start));
    std::size_t p = k;
    skipSpaces(s, p);
    if (p < s.size() && s[p] == '|') {
      std::size_t from = p + 1;
      while (from < s.size() && s[from] == ' ') ++from;
      if (from < s.size() && s[from] == '"') {  // a quoted label may hold '|'
        const std::size_t quote = s.find('"', from + 1);
        if (quote != std::string_view::npos) from = quote;
      }
      const std::size_t close = s.find('|', from);
      if (close == std::string_view::npos) {
        report_.fail(line_, "missing '|' after the label of '" + l.written + "'");
        errorInStatement_ = true;
        l.label = cleanInlineLabel(s.substr(p + 1));
        k = s.size();
      } else {
        // A label between pipes replaces one written inside the arrow.
        l.label = cleanInlineLabel(s.substr(p + 1, close - p - 1));
        k = close + 1;
      }
    }
    i = k;
    return l;
  }

  // Reports nothing itself; chain() turns the nullopt into a message.
  std::optional<Link> fail(std::size_t& i, std::size_t start) {
    i = start;
    return std::nullopt;
  }

  // Reads nodes, link, nodes and so on. A fault ends the statement, but edges made before it stay.
  void chain(std::string_view s) {
    errorInStatement_ = false;
    const std::size_t nodesBefore = d_.nodes.size();
    const std::size_t edgesBefore = pending_.size();
    std::size_t i = 0;
    std::vector<std::string> left = nodeGroup(s, i);
    if (left.empty()) {
      report_.fail(line_, "expected a node, found " + quoteForMessage(s));
      return;
    }
    for (;;) {
      skipSpaces(s, i);
      if (i >= s.size()) break;
      auto l = link(s, i);
      if (!l) {
        report_.fail(line_, "unexpected " + quoteForMessage(s.substr(i)) + " after a node");
        errorInStatement_ = true;
        break;
      }
      std::vector<std::string> right = nodeGroup(s, i);
      if (right.empty()) {
        report_.fail(line_, "expected a node after '" + l->written + "'");
        errorInStatement_ = true;
        break;
      }
      if (!l->invisible)
        for (const auto& a : left)
          for (const auto& b : right) {
            // Every left node is linked to every right one: "A & B --> C & D" gives four edges.
            // The limit is checked inside the loop because two lists of 20 nodes would add 400 at
            // once, past kMaxEdges.
            pending_.push_back({a, b, *l});
            checkLimits(d_.nodes.size(), pending_.size());
          }
      // The right side starts the next link, so "A --> B --> C" gives A to B and B to C.
      left = std::move(right);
    }
    if (!errorInStatement_) {
      report_.readable++;
    } else if (pending_.size() == edgesBefore) {
      // Nothing linked before the fault: the nodes it named are more likely noise than intent.
      for (std::size_t n = nodesBefore; n < d_.nodes.size(); ++n) index_.erase(d_.nodes[n].id);
      // New nodes are always appended, so cutting the tail leaves the indexes of earlier nodes
      // valid.
      d_.nodes.resize(nodesBefore);
    }
  }

  // The first node of a group, looking into nested groups; nullopt for an empty group.
  std::optional<std::uint32_t> groupNode(int group) {
    for (std::uint32_t n = 0; n < d_.nodes.size(); ++n) {
      // Climbs from the node's own group to the outermost. The walk ends because each parent has a
      // lower index than its child.
      for (int g = d_.nodes[n].group; g >= 0; g = d_.groups[g].parent)
        if (g == group) return n;
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> endpoint(const std::string& ref) {
    if (ref.empty() || ref[0] != '\x02') return index_.at(ref);
    const std::string id = ref.substr(1);
    for (std::size_t g = 0; g < d_.groups.size(); ++g)
      if (d_.groups[g].id == id) return groupNode(static_cast<int>(g));
    // mention() adds the node if the id is new, so the lookup after the comma finds it.
    return mention(id), index_.at(id);
  }

  void resolveEdges() {
    for (const auto& p : pending_) {
      auto from = endpoint(p.from);
      auto to = endpoint(p.to);
      // An edge to a group without nodes has nothing to attach to and is dropped.
      if (!from || !to) continue;
      ParsedEdge e;
      e.from = *from;
      e.to = *to;
      e.label = p.link.label;
      e.dashed = p.link.dashed;
      e.kind = EdgeKind::flow;
      d_.edges.push_back(std::move(e));
    }
  }

  const std::vector<SourceLine>& lines_;
  ParseReport& report_;
  ParsedDiagram d_;
  int line_ = 0;
  bool errorInStatement_ = false;
  // Indexes into d_.groups of the open subgraphs, innermost last.
  std::vector<int> stack_;
  // Node id to position in d_.nodes; chain() must erase entries here whenever it drops nodes.
  std::unordered_map<std::string, std::uint32_t> index_;
  // Used as a set: only the presence of a key counts.
  std::unordered_map<std::string, bool> groupIds_;
  std::vector<PendingEdge> pending_;
};

}  // namespace

// A new reader for each call, so no state carries over between diagrams.
ParsedDiagram parseFlowchart(const std::vector<SourceLine>& lines, ParseReport& report) {
  return FlowchartReader(lines, report).read();
}

}  // namespace core::diagram
