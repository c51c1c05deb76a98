#include "engine/failure_log.h"

#include "engine/task.h"

#include <QDebug>
#include <QString>

namespace engine {

void logFailure(const char* prefix, std::exception_ptr error) {
  qDebug().noquote() << QString::fromUtf8(prefix) + QString::fromStdString(describeException(error));
}

}  // namespace engine
