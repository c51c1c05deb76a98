// The one way to change the settings record: read, change and store inside one write
// transaction, so overlapping changes are serialised and none is lost.
#pragma once

#include "model/app_settings.h"

#include <objectdb/database.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The stored settings record (id 0), or none; read outside any write.
QCoro::Task<std::optional<AppSettings>> readAppSettings(std::shared_ptr<objectdb::Database> db);

// Gets record 0 (or a new one with the writer defaults), applies change and stores it, all in one
// write transaction; returns the stored record. `change` runs on the database thread: it may
// touch only the record and what it captured by value.
QCoro::Task<AppSettings> updateAppSettings(std::shared_ptr<objectdb::Database> db,
                                           std::function<void(AppSettings&)> change);
