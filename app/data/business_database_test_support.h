#pragma once
// For tests: a business database in a fresh folder, its store let go when
// the fixture goes so the next test opens the file afresh.

#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "app/data/business_database.h"
#include "engine/storage/pfs_manager.h"

namespace brellum::testing {

struct DatabaseFixture {
  QTemporaryDir dir;
  std::unique_ptr<BusinessDatabase> db = std::make_unique<BusinessDatabase>();
  QString Path() const { return dir.filePath("Brellum.edb"); }
  bool Open() {
    QString error;
    return db->Open(dir.path(), &error);
  }
  ~DatabaseFixture() {
    db.reset();
    frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  }
};

}  // namespace brellum::testing
