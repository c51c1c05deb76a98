// A diagram layouter whose layouts land only when the test lets them, in any order: each ask is
// kept with its source until the test answers it with a layout or a failure.
#pragma once

#include "components/session/diagram_controller.h"

#include <engine/once_event.h>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace testing_support {

class HeldLayouts {
 public:
  struct Ask {
    QString source;
    std::optional<native::DiagramLayout> layout;
    std::optional<QString> failure;
    std::shared_ptr<engine::OnceEvent> answered = std::make_shared<engine::OnceEvent>();
  };

  DiagramLayouter layouter() {
    return [asks = asks_](QString source) {
      auto ask = std::make_shared<Ask>();
      ask->source = std::move(source);
      asks->push_back(ask);
      return answerWhenLet(ask);
    };
  }

  std::size_t count() const { return asks_->size(); }
  const QString& source(std::size_t i) const { return (*asks_)[i]->source; }
  void land(std::size_t i, native::DiagramLayout layout) {
    (*asks_)[i]->layout = std::move(layout);
    (*asks_)[i]->answered->set();
  }
  void refuse(std::size_t i, QString message) {
    (*asks_)[i]->failure = std::move(message);
    (*asks_)[i]->answered->set();
  }

 private:
  static QCoro::Task<native::DiagramLayout> answerWhenLet(std::shared_ptr<Ask> ask) {
    auto waiting = engine::waitFor(ask->answered);
    co_await waiting;
    if (ask->failure) throw native::CoreException(*ask->failure);
    co_return *ask->layout;
  }

  std::shared_ptr<std::vector<std::shared_ptr<Ask>>> asks_ = std::make_shared<std::vector<std::shared_ptr<Ask>>>();
};

}  // namespace testing_support
