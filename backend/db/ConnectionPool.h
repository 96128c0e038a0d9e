#pragma once
// A fixed set of connections handed out one at a time; Acquire blocks while all are in use.
// Connections are opened lazily, so an idle server holds only the ones it needed.
#include "backend/db/Database.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::backend {

class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<SqlSession>()>;

  ConnectionPool(int size, Opener open) : size_(size < 1 ? 1 : size), open_(std::move(open)) {}

  std::unique_ptr<SqlSession> Acquire() {
    std::unique_ptr<SqlSession> session;
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [&] { return !idle_.empty() || opened_ < size_; });
      if (!idle_.empty()) {
        session = std::move(idle_.back());
        idle_.pop_back();
      } else {
        ++opened_;
      }
    }
    if (!session) {
      try {
        session = open_();
      } catch (...) {
        std::lock_guard lock(mutex_);
        --opened_;
        freed_.notify_one();
        throw;
      }
    }
    return std::make_unique<Lease>(*this, std::move(session));
  }

 private:
  // Forwards to the pooled connection and gives it back when dropped; a connection whose
  // transaction could not be ended is closed instead of reused.
  class Lease : public SqlSession {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<SqlSession> inner) : pool_(pool), inner_(std::move(inner)) {}
    ~Lease() override {
      if (open_) {
        try {
          inner_->Rollback();
        } catch (...) {
          inner_.reset();
        }
      }
      pool_.Return(std::move(inner_));
    }
    std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params) override {
      return inner_->Query(sql, params);
    }
    void QueryEach(std::string_view sql, const std::vector<SqlValue>& params, const SqlRowReceiver& receive) override {
      inner_->QueryEach(sql, params, receive);
    }
    void Begin() override {
      inner_->Begin();
      open_ = true;
    }
    void Commit() override {
      inner_->Commit();
      open_ = false;
    }
    void Rollback() override {
      open_ = false;
      inner_->Rollback();
    }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<SqlSession> inner_;
    bool open_ = false;
  };

  void Return(std::unique_ptr<SqlSession> session) {
    std::lock_guard lock(mutex_);
    if (session) {
      idle_.push_back(std::move(session));
    } else {
      --opened_;
    }
    freed_.notify_one();
  }

  const int size_;
  Opener open_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<SqlSession>> idle_;
  int opened_ = 0;
};

// A database of `size` connections of type Session, each opened from `location`; the first one
// is opened at once, so a location that does not work fails here.
template <class Session, SqlDialect kDialect>
class PooledDatabase : public Database {
 public:
  PooledDatabase(std::string location, int size)
      : pool_(size, [location] { return std::make_unique<Session>(location); }) {
    pool_.Acquire();
  }
  SqlDialect Dialect() const override { return kDialect; }
  std::unique_ptr<SqlSession> Acquire() override { return pool_.Acquire(); }

 private:
  ConnectionPool pool_;
};

}  // namespace orvane::backend
