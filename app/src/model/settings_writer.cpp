/*
 * Keeps the settings as one record under id 0, read directly or changed inside a write
 * transaction.
 */
#include "model/settings_writer.h"

#include "model/schema.h"

QCoro::Task<std::optional<AppSettings>> readAppSettings(std::shared_ptr<objectdb::Database> db) {
  auto task = db->collection<AppSettings>().get(0);
  co_return co_await std::move(task);
}

QCoro::Task<AppSettings> updateAppSettings(std::shared_ptr<objectdb::Database> db,
                                           std::function<void(AppSettings&)> change) {
  auto task = db->writeTxn([change = std::move(change)](objectdb::WriteTxn& txn) {
    AppSettings settings = txn.get<AppSettings>(0).value_or(AppSettings{});
    change(settings);
    // The callback gets the whole record and could alter its id; resetting it keeps the put on
    // record 0.
    settings.isarId = 0;
    txn.put(settings);
    return settings;
  });
  co_return co_await std::move(task);
}
