/*
 * Writes one debug line made of the caller's prefix and the exception's description.
 */
#include "engine/failure_log.h"

#include "engine/task.h"

#include <QDebug>
#include <QString>

namespace engine {

void logFailure(const QString& prefix, std::exception_ptr error) {
  qDebug().noquote() << prefix + QString::fromStdString(describeException(error));
}

}  // namespace engine
