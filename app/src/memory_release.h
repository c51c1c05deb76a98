// Giving back what a finished live session held: the database's cached and mapped pages, then the
// heap the allocator kept free after the session's screenshots, records and views were freed.
#pragma once

#include "object_store.h"

#include <QCoro/QCoroTask>

// Runs once the session's page is gone; a database closed meanwhile is skipped.
QCoro::Task<void> releaseSessionMemory(ObjectDatabase db);

// Starts releaseSessionMemory on the next loop turn, after the page's own teardown has run.
void releaseSessionMemorySoon(ObjectDatabase db);
