// libcore_diagram.so: graph layout over Graphviz's dot engine, for the core's diagrams.
#include "diagram/graph_engine.h"
#include "diagram/layout.h"
#include "diagram/mermaid.h"
#include "diagram/text_metrics.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VANTRELLE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTRELLE_LSAN 1
#endif
#endif
#ifdef VANTRELLE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
}

namespace core::diagram {
namespace {

// Only the dot engine, linked in: no plugin configuration is read and no text-layout plugin
// (and its font stack) is loaded, so label sizes come from the sizes we give.
lt_symlist_t kBuiltins[] = {
    {"gvplugin_dot_layout_LTX_library", &gvplugin_dot_layout_LTX_library},
    {nullptr, nullptr},
};

std::string gLastGraphvizError;

int collectError(char* message) {
  if (gLastGraphvizError.size() < 400) gLastGraphvizError += message;
  return 0;
}

GVC_t* context() {
  static GVC_t* gvc = [] {
    agseterr(AGERR);
    agseterrf(collectError);
    return gvContextPlugins(kBuiltins, 0);
  }();
  return gvc;
}

char* cs(const char* s) { return const_cast<char*>(s); }

void set(void* obj, const char* name, const std::string& value) { agsafeset(obj, cs(name), cs(value.c_str()), cs("")); }

std::string inches(double points) { return std::to_string(points / 72.0); }

// A stand-in text of about `width` points in the engine's own metrics (Helvetica 'x' is half an em).
std::string placeholder(double width, double fontSize) {
  const auto n = static_cast<std::size_t>(std::clamp(std::ceil(width / (fontSize * 0.5)), 1.0, 80.0));
  return std::string(n, 'x');
}

struct Point {
  double x, y;
};

Point bezierAt(const pointf* p, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Frame {
  double left, top;  // engine coordinates of the layout's top-left corner (y up in the engine)
  Point map(pointf p) const { return {p.x - left + kMargin, top - p.y + kMargin}; }
};

std::vector<Point> edgePolyline(Agedge_t* e, const Frame& f) {
  std::vector<Point> out;
  splines* spl = ED_spl(e);
  if (!spl) return out;
  for (int b = 0; b < spl->size; ++b) {
    const bezier& bz = spl->list[b];
    if (bz.size < 1) continue;
    if (out.empty() || dist(out.back(), f.map(bz.list[0])) > 0.01) out.push_back(f.map(bz.list[0]));
    for (int i = 0; i + 3 < bz.size; i += 3) {
      pointf seg[4] = {bz.list[i], bz.list[i + 1], bz.list[i + 2], bz.list[i + 3]};
      const double chord = std::hypot(seg[3].x - seg[0].x, seg[3].y - seg[0].y);
      const int steps = std::clamp(static_cast<int>(chord / 14), 2, 12);
      for (int s = 1; s <= steps; ++s) {
        const Point q = bezierAt(seg, static_cast<double>(s) / steps);
        out.push_back({q.x - f.left + kMargin, f.top - q.y + kMargin});
      }
    }
  }
  return out;
}

struct Box {
  double x, y, w, h;
  Point centre() const { return {x + w / 2, y + h / 2}; }
};

Point borderPoint(const Box& b, Point toward) {
  const Point c = b.centre();
  const double dx = toward.x - c.x, dy = toward.y - c.y;
  if (std::abs(dx) < 1e-6 && std::abs(dy) < 1e-6) return c;
  const double tx = std::abs(dx) < 1e-6 ? INFINITY : (b.w / 2) / std::abs(dx);
  const double ty = std::abs(dy) < 1e-6 ? INFINITY : (b.h / 2) / std::abs(dy);
  const double t = std::min(tx, ty);
  return {c.x + dx * t, c.y + dy * t};
}

bool inside(const Box& b, Point p) { return p.x > b.x && p.x < b.x + b.w && p.y > b.y && p.y < b.y + b.h; }

// The painters join a route to a box where the line from the box's centre through the route's
// outermost point leaves the box, and aim the head along that stretch. So the route's ends are
// made straight and radial: the last stretch runs from a point well clear of the box (Q) toward
// the centre, and the route stops a little short of the border, on that line.
void finishEnd(std::vector<Point>& pts, const Box& box) {
  constexpr double kStraight = 26;  // length of the radial approach
  constexpr double kShort = 10;     // how far before the border the route stops
  std::size_t q = pts.size();
  while (q > 1 && (inside(box, pts[q - 1]) || dist(pts[q - 1], borderPoint(box, pts[q - 1])) < kStraight)) --q;
  if (q == 0 || inside(box, pts[q - 1])) return;
  pts.resize(q);
  const Point at = pts.back();
  const Point b = borderPoint(box, at);
  const double len = dist(at, b);
  if (len <= kShort + 1) return;
  pts.push_back({b.x + (at.x - b.x) * kShort / len, b.y + (at.y - b.y) * kShort / len});
}

void finishRoute(std::vector<Point>& pts, const Box& from, const Box& to) {
  std::reverse(pts.begin(), pts.end());
  finishEnd(pts, from);
  std::reverse(pts.begin(), pts.end());
  finishEnd(pts, to);
}

// A loop on the right side, for when the engine gave none.
std::vector<Point> selfLoop(const Box& b) {
  const double cy = b.y + b.h / 2, r = b.x + b.w, spread = std::min(b.h / 4, 10.0);
  return {{r + 8, cy - spread}, {r + 26, cy - spread - 8}, {r + 26, cy + spread + 8}, {r + 8, cy + spread}};
}

// The engine's cluster ranking keeps a few hundred bytes of its own per clustered layout after
// cleanup (its skeleton edges); in sanitizer builds that is not reported as our leak.
struct EngineAllocations {
#ifdef VANTRELLE_LSAN
  EngineAllocations() { __lsan_disable(); }
  ~EngineAllocations() { __lsan_enable(); }
#endif
};

struct GraphGuard {
  GVC_t* gvc;
  Agraph_t* g;
  bool laidOut = false;
  ~GraphGuard() {
    if (laidOut) gvFreeLayout(gvc, g);
    agclose(g);
  }
};

// Links that close a cycle, taken in the order they were written: a link whose target already
// leads to its source through the links before it (a reply, or a push back to an earlier node)
// is ranked backwards. The writer's order is the intended flow; the engine's own choice of which
// link to turn can drag a whole group across the diagram. (Turned rather than left out of the
// ranking: the engine's handling of labelled links within one rank frees memory twice.)
std::vector<bool> backLinks(const ParsedDiagram& d) {
  const std::size_t n = d.nodes.size();
  std::vector<std::vector<std::uint32_t>> out(n);
  std::vector<bool> back(d.edges.size(), false);
  std::vector<std::uint32_t> seen(n, 0), stack;
  std::uint32_t visit = 0;
  for (std::size_t i = 0; i < d.edges.size(); ++i) {
    const ParsedEdge& e = d.edges[i];
    const std::uint32_t t = e.rankBackwards ? e.to : e.from, h = e.rankBackwards ? e.from : e.to;
    if (t == h) continue;
    ++visit;
    stack = {h};
    seen[h] = visit;
    while (!stack.empty() && !back[i]) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      for (std::uint32_t w : out[v]) {
        if (w == t) back[i] = true;
        if (seen[w] != visit) seen[w] = visit, stack.push_back(w);
      }
    }
    if (!back[i]) out[t].push_back(h);
  }
  return back;
}

DiagramLayout runDot(const ParsedDiagram& d, const std::vector<BoxSize>& sizes, bool withClusters) {
  GVC_t* gvc = context();
  gLastGraphvizError.clear();
  agreseterrors();
  GraphGuard guard{gvc, agopen(cs("diagram"), Agdirected, nullptr)};
  Agraph_t* g = guard.g;
  static const char* kRankdir[] = {"TB", "BT", "LR", "RL"};
  const bool horizontal = d.direction == Direction::LR || d.direction == Direction::RL;
  set(g, "rankdir", kRankdir[static_cast<int>(d.direction)]);
  set(g, "nodesep", inches(d.kind == DiagramKind::class_ ? 40 : 28));
  // Class relations carry a label and two end labels along their length: give them room.
  set(g, "ranksep", inches(d.kind == DiagramKind::class_ ? 60 : horizontal ? 44 : 38));
  // Crossing reduction and spline routing grow much faster than the graph on dense input; big
  // graphs get a bounded effort and straight lines (the painters smooth them) so the call stays short.
  const bool large = d.edges.size() > 80 || d.nodes.size() > 100;
  set(g, "splines", large ? "line" : "true");
  if (large) {
    set(g, "mclimit", "0.2");
    set(g, "nslimit", "2");
    set(g, "nslimit1", "2");
    set(g, "remincross", "false");
  }
  set(g, "newrank", "true");
  set(g, "fontname", "Helvetica");
  agattr(g, AGNODE, cs("shape"), cs("box"));
  agattr(g, AGNODE, cs("fixedsize"), cs("true"));
  agattr(g, AGNODE, cs("label"), cs(""));
  agattr(g, AGNODE, cs("width"), cs("1"));
  agattr(g, AGNODE, cs("height"), cs("0.5"));
  agattr(g, AGEDGE, cs("dir"), cs("none"));
  agattr(g, AGEDGE, cs("label"), cs(""));
  agattr(g, AGEDGE, cs("fontname"), cs("Helvetica"));
  agattr(g, AGEDGE, cs("fontsize"), cs("10"));
  agattr(g, AGRAPH, cs("label"), cs(""));
  agattr(g, AGRAPH, cs("labeljust"), cs("l"));
  // The engine places cluster titles before flipping a bottom-to-top graph.
  agattr(g, AGRAPH, cs("labelloc"), cs(d.direction == Direction::BT ? "b" : "t"));
  agattr(g, AGRAPH, cs("fontsize"), cs("10"));
  agattr(g, AGRAPH, cs("margin"), cs("10"));

  // Groups that hold at least one node, directly or through nested groups.
  std::vector<bool> used(d.groups.size(), false);
  for (const auto& n : d.nodes)
    for (int gi = n.group; gi >= 0; gi = d.groups[gi].parent) used[gi] = true;
  std::vector<Agraph_t*> clusters(d.groups.size(), nullptr);
  if (withClusters) {
    for (std::size_t i = 0; i < d.groups.size(); ++i) {
      if (!used[i]) continue;
      const int parent = d.groups[i].parent;
      Agraph_t* owner = parent >= 0 && clusters[parent] ? clusters[parent] : g;
      clusters[i] = agsubg(owner, cs(std::string("cluster_").append(std::to_string(i)).c_str()), 1);
      if (!d.groups[i].label.empty())
        set(clusters[i], "label", placeholder(textWidth(d.groups[i].label, 10, FontWeight::semibold) + 24, 10));
    }
  }

  std::vector<Agnode_t*> nodes(d.nodes.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    nodes[i] = agnode(g, cs(std::string("n").append(std::to_string(i)).c_str()), 1);
    set(nodes[i], "width", inches(sizes[i].width));
    set(nodes[i], "height", inches(sizes[i].height));
    if (withClusters && d.nodes[i].group >= 0 && clusters[d.nodes[i].group])
      agsubnode(clusters[d.nodes[i].group], nodes[i], 1);
  }
  std::vector<Agedge_t*> edges(d.edges.size());
  const std::vector<bool> back = backLinks(d);
  for (std::size_t i = 0; i < d.edges.size(); ++i) {
    const ParsedEdge& pe = d.edges[i];
    const bool reversed = pe.rankBackwards != back[i];
    edges[i] = agedge(g, nodes[reversed ? pe.to : pe.from], nodes[reversed ? pe.from : pe.to], nullptr, 1);
    if (!pe.label.empty())
      set(edges[i], "label", placeholder(std::min(textWidth(pe.label, 10, FontWeight::medium) * 1.04, 120.0) + 16, 10));
  }

  int status;
  {
    [[maybe_unused]] EngineAllocations engine;
    status = gvLayout(gvc, g, "dot");
  }
  guard.laidOut = status == 0;
  if (status != 0 || agerrors() > 0) {
    std::string why = gLastGraphvizError;
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    throw MermaidError("the diagram could not be laid out" + (why.empty() ? std::string() : ": " + why));
  }

  const boxf bb = GD_bb(g);
  Frame frame{bb.LL.x, bb.UR.y};
  DiagramLayout out;
  out.kind = d.kind;
  out.width = (bb.UR.x - bb.LL.x) + 2 * kMargin;
  out.height = (bb.UR.y - bb.LL.y) + 2 * kMargin;
  std::vector<Box> boxes(d.nodes.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    const Point c = frame.map(ND_coord(nodes[i]));
    const double w = sizes[i].width, h = sizes[i].height;
    boxes[i] = {c.x - w / 2, c.y - h / 2, w, h};
    DiagramNode n;
    n.label = d.nodes[i].label;
    n.shape = d.kind == DiagramKind::flowchart ? d.nodes[i].shape : NodeShape::rect;
    n.x = boxes[i].x, n.y = boxes[i].y, n.width = w, n.height = h;
    n.members = d.nodes[i].members;
    out.nodes.push_back(std::move(n));
  }
  for (std::size_t i = 0; i < d.groups.size(); ++i) {
    if (!clusters[i]) continue;
    const boxf gb = GD_bb(clusters[i]);
    const Point tl = frame.map({gb.LL.x, gb.UR.y});
    out.groups.push_back({d.groups[i].label, tl.x, tl.y, gb.UR.x - gb.LL.x, gb.UR.y - gb.LL.y});
  }
  for (std::size_t i = 0; i < d.edges.size(); ++i) {
    const ParsedEdge& pe = d.edges[i];
    std::vector<Point> pts = edgePolyline(edges[i], frame);
    const Box& from = boxes[pe.from];
    const Box& to = boxes[pe.to];
    if (pts.size() >= 2 && pe.from != pe.to) {
      // The engine routes tail to head; a reversed rank or cycle breaking can turn that around.
      const Point fc = from.centre(), tc = to.centre();
      if (dist(pts.front(), tc) + dist(pts.back(), fc) < dist(pts.front(), fc) + dist(pts.back(), tc))
        std::reverse(pts.begin(), pts.end());
    }
    if (pe.from == pe.to) {
      // The engine's loop, its ends moved just off the border (the painters add the border points).
      if (pts.size() >= 4 && !inside(from, pts[1]) && !inside(from, pts[pts.size() - 2])) {
        auto nudge = [](Point& end, Point toward) {
          const double len = dist(end, toward);
          const double t = std::min(1.0, 5 / std::max(len, 1e-6));
          end = {end.x + (toward.x - end.x) * t, end.y + (toward.y - end.y) * t};
        };
        nudge(pts.front(), pts[1]);
        nudge(pts.back(), pts[pts.size() - 2]);
      } else {
        pts = selfLoop(from);
      }
    } else {
      if (pts.size() < 2) pts = {borderPoint(from, to.centre()), borderPoint(to, from.centre())};
      finishRoute(pts, from, to);
    }
    DiagramEdge e;
    e.from = pe.from, e.to = pe.to;
    e.label = pe.label;
    e.dashed = pe.dashed;
    e.kind = pe.kind;
    e.headLabel = pe.headLabel;
    e.tailLabel = pe.tailLabel;
    for (const Point& p : pts) e.points.push_back({p.x, p.y});
    out.edges.push_back(std::move(e));
  }
  return out;
}

}  // namespace

}  // namespace core::diagram

// The core holds one lock around every call: Graphviz keeps global state.
extern "C" __attribute__((visibility("default"))) std::uint32_t vantrelle_diagram_interface_hash() {
  return VANTRELLE_DIAGRAM_INTERFACE_HASH;
}

extern "C" __attribute__((visibility("default"))) bool vantrelle_diagram_lay_out_graph(
    const core::diagram::ParsedDiagram* diagram, const std::vector<core::diagram::BoxSize>* sizes, bool withClusters,
    core::diagram::DiagramLayout* layout, std::string* error) {
  try {
    *layout = core::diagram::runDot(*diagram, *sizes, withClusters);
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}
