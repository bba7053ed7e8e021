// The threads layer that zelkcrypt.dll answers its runtime's POSIX-threads
// calls with (windows/runtime_threads.cpp), which this program links in place
// of the toolchain's threads library: the mutex kinds its static initialisers
// name, conditions over a recursive mutex, and keys whose release functions
// set a value again.
#include <pthread.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

// Within is whether |done| comes true within |ms| milliseconds; a wait that
// never ends fails the case instead of hanging the suite.
template <class Done>
bool Within(DWORD ms, Done done) {
  for (DWORD waited = 0; !done(); waited += 5) {
    if (waited >= ms) return false;
    Sleep(5);
  }
  return true;
}

// Locker takes |m| on a thread of its own and holds it until let go.
class Locker {
 public:
  explicit Locker(pthread_mutex_t* m)
      : thread_([this, m] {
          if (pthread_mutex_lock(m) != 0) return;
          held_ = true;
          while (!release_) Sleep(1);
          pthread_mutex_unlock(m);
        }) {}
  ~Locker() {
    release_ = true;
    thread_.join();
  }
  bool held() const { return held_; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

// The runtime's static-initialisation guard takes a mutex made by the
// recursive initialiser: its owner takes it again, and it is free only after
// as many unlocks as locks.
TEST(RuntimeThreadsTest, RecursiveInitialiserIsRecursive) {
  static pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
  std::atomic<int> relocked{-1};
  std::thread owner([&] {
    ASSERT_EQ(pthread_mutex_lock(&m), 0);
    relocked = pthread_mutex_lock(&m);
  });
  ASSERT_TRUE(Within(10000, [&] { return relocked != -1; })) << "the owner's second lock waits";
  owner.join();
  // The owner ended holding it twice; no other thread may let it go.
  EXPECT_EQ(relocked, 0);
  EXPECT_EQ(pthread_mutex_unlock(&m), EPERM);
}

TEST(RuntimeThreadsTest, RecursiveMutexIsFreeAfterAsManyUnlocks) {
  static pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
  ASSERT_EQ(pthread_mutex_lock(&m), 0);
  ASSERT_EQ(pthread_mutex_lock(&m), 0);
  ASSERT_EQ(pthread_mutex_lock(&m), 0);
  {
    Locker other(&m);
    for (int left = 3; left > 0; --left) {
      Sleep(20);
      EXPECT_FALSE(other.held()) << left << " locks left";
      ASSERT_EQ(pthread_mutex_unlock(&m), 0);
    }
    EXPECT_TRUE(Within(10000, [&] { return other.held(); }));
    EXPECT_EQ(pthread_mutex_unlock(&m), EPERM) << "held by the other thread";
  }
  // Free again, and recursive still.
  EXPECT_EQ(pthread_mutex_lock(&m), 0);
  EXPECT_EQ(pthread_mutex_lock(&m), 0);
  EXPECT_EQ(pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(pthread_mutex_unlock(&m), EPERM);
}

TEST(RuntimeThreadsTest, ErrorCheckingInitialiserChecks) {
  static pthread_mutex_t m = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER;
  EXPECT_EQ(pthread_mutex_unlock(&m), EPERM) << "not held";
  ASSERT_EQ(pthread_mutex_lock(&m), 0);
  EXPECT_EQ(pthread_mutex_lock(&m), EDEADLK);
  int other = 0;
  std::thread([&] { other = pthread_mutex_unlock(&m); }).join();
  EXPECT_EQ(other, EPERM);
  EXPECT_EQ(pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(pthread_mutex_unlock(&m), EPERM);
}

// A plain mutex is still plain: the initialiser and pthread_mutex_init's.
TEST(RuntimeThreadsTest, PlainMutexesExclude) {
  static pthread_mutex_t made_static = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t made;
  ASSERT_EQ(pthread_mutex_init(&made, nullptr), 0);
  for (pthread_mutex_t* m : {&made_static, &made}) {
    ASSERT_EQ(pthread_mutex_lock(m), 0);
    {
      Locker other(m);
      Sleep(20);
      EXPECT_FALSE(other.held());
      ASSERT_EQ(pthread_mutex_unlock(m), 0);
      EXPECT_TRUE(Within(10000, [&] { return other.held(); }));
      EXPECT_EQ(pthread_mutex_destroy(m), EBUSY);
    }
    EXPECT_EQ(pthread_mutex_destroy(m), 0);
  }
}

// A wait lets a recursive mutex go whole, so another thread can take it, and
// returns with it held as often as before.
TEST(RuntimeThreadsTest, ConditionWaitOverARecursiveMutex) {
  static pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
  static pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  bool ready = false;
  std::atomic<bool> woke{false};
  std::atomic<int> unlocks[3] = {-1, -1, -1};
  std::thread waiter([&] {
    pthread_mutex_lock(&m);
    pthread_mutex_lock(&m);
    while (!ready) pthread_cond_wait(&c, &m);
    woke = true;
    for (std::atomic<int>& u : unlocks) u = pthread_mutex_unlock(&m);
  });
  // The waiter is asleep once it let go: then this thread gets the mutex.
  Sleep(20);
  ASSERT_EQ(pthread_mutex_lock(&m), 0);
  ready = true;
  pthread_cond_broadcast(&c);
  ASSERT_EQ(pthread_mutex_unlock(&m), 0);
  ASSERT_TRUE(Within(10000, [&] { return woke.load(); }));
  waiter.join();
  EXPECT_EQ(unlocks[0], 0);
  EXPECT_EQ(unlocks[1], 0);
  EXPECT_EQ(unlocks[2], EPERM) << "held twice, let go three times";
}

// At a thread's end a key's release function runs again while it set the
// value again, as POSIX threads do, and no more than
// PTHREAD_DESTRUCTOR_ITERATIONS rounds. The key is the test's own: the
// layer's keys are few and never deleted.
std::atomic<int> g_releases{0};
int g_sets_again = 0;  // how many releases set a value again
pthread_key_t g_key;

void ReleaseAndSetAgain(void* value) {
  const int n = ++g_releases;
  EXPECT_EQ(value, &g_releases);
  if (n <= g_sets_again) pthread_setspecific(g_key, &g_releases);
}

TEST(RuntimeThreadsTest, KeyReleasesRunAgainWhileValuesRemain) {
  ASSERT_EQ(pthread_key_create(&g_key, ReleaseAndSetAgain), 0);
  struct Case {
    int sets_again;
    int releases;
  };
  const Case cases[] = {
      {0, 1},
      {1, 2},
      {3, 4},
      {PTHREAD_DESTRUCTOR_ITERATIONS * 2, PTHREAD_DESTRUCTOR_ITERATIONS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sets_again);
    g_releases = 0;
    g_sets_again = c.sets_again;
    std::thread([] { ASSERT_EQ(pthread_setspecific(g_key, &g_releases), 0); }).join();
    EXPECT_EQ(g_releases, c.releases);
  }
  // A thread that never set the value releases nothing.
  g_releases = 0;
  std::thread([] { EXPECT_EQ(pthread_getspecific(g_key), nullptr); }).join();
  EXPECT_EQ(g_releases, 0);
}

}  // namespace
