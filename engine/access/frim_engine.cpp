#include "engine/access/frim_engine.h"

#include <algorithm>

#include "engine/access/database_manager.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_session.h"
#include "engine/dataset/dataset.h"
#include "engine/storage/pfs_manager.h"
#include "engine/tables/data_manager.h"

namespace frim {

TFrimEngine& TFrimEngine::Instance() {
  static TFrimEngine engine;
  return engine;
}

TFrimEngine::TFrimEngine()
    // The registry is made first, so that it is destroyed after the engine.
    : file_stores_(TPFSManager::Instance()),
      process_session_manager_(std::make_unique<TFrimSessionManager>("Default")),
      sessions_(std::make_unique<TFrimSessionList>()) {
  sessions_->owned_default_ =
      std::make_unique<TFrimSession>(TFrimSession::DefaultTag{}, *sessions_);
  // Touching the data-manager list here makes it outlive the engine, whose
  // shut-down frees the managers first.
  qzDataManagerCount();
  data_manager_shutdown_ = &qzFreeAllDataManagers;
}

void TFrimEngine::CloseDataSets() {
  // Closing one may free its table's data manager and a temporary database,
  // so the lists are read again after each; one that stays attached (or
  // fails to close) is not tried twice.
  std::vector<const TDataSet*> tried;
  for (;;) {
    TDataSet* next = nullptr;
    for (const TFrimDatabase* database : databases_) {
      for (TDataSet* dataset : database->DataSets()) {
        if (std::find(tried.begin(), tried.end(), dataset) == tried.end()) {
          next = dataset;
          break;
        }
      }
      if (next) break;
    }
    if (!next) return;
    tried.push_back(next);
    try {
      next->Close();
    } catch (const std::exception&) {
      // Shutting down: what cannot be closed cleanly is freed below.
    }
  }
}

TFrimEngine::~TFrimEngine() {
  std::lock_guard<std::recursive_mutex> engine(engine_lock_);
  // Datasets still open first, while their tables are whole: a record being
  // edited is dropped, and each data manager goes with its last dataset.
  CloseDataSets();
  // Then what no dataset holds any more.
  {
    std::lock_guard<std::recursive_mutex> lock(data_manager_lock_);
    if (data_manager_shutdown_) data_manager_shutdown_();
  }
  // Databases next: disconnecting frees their managers.
  const std::vector<TFrimDatabase*> databases = databases_;
  for (TFrimDatabase* database : databases) {
    try {
      database->SetConnected(false);
    } catch (const std::exception&) {
      // Shutting down: what cannot be closed cleanly is freed below.
    }
  }
  for (TFrimSession* session : sessions_->Sessions()) {
    try {
      session->SetActive(false);
    } catch (const std::exception&) {
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(database_manager_lock_);
    while (!database_managers_.empty()) database_managers_.pop_back();
  }
  process_session_manager_.reset();
  sessions_->owned_default_.reset();
}

TFrimSession& TFrimEngine::DefaultSession() { return *sessions_->default_session_; }

void TFrimEngine::SetDataManagerShutdown(std::function<void()> shutdown) {
  std::lock_guard<std::recursive_mutex> lock(data_manager_lock_);
  data_manager_shutdown_ = std::move(shutdown);
}

}  // namespace frim
