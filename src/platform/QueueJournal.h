#pragma once
// The journal of print queues this program has pointed away from their devices: for each, the
// device URI it had. An entry is written before its queue is changed and removed once the
// queue has its URI back, so a program that is killed in between leaves the entry behind and
// the next start can give the queue back.
//
// One small text file, "queue<TAB>uri" a line, replaced whole on every change (written beside
// and renamed over it). Changes are made under a lock file next to it, so programs running at
// the same time keep each other's entries.
#include <string>
#include <vector>

class QueueJournal {
public:
    struct Entry {
        std::string queue;
        std::string uri;
        bool operator==(const Entry&) const = default;
    };

    // folder: where the journal lives; made (owner only) when first written.
    explicit QueueJournal(std::string folder);
    ~QueueJournal();
    QueueJournal(const QueueJournal&) = delete;
    QueueJournal& operator=(const QueueJournal&) = delete;

    // Marks this program as one that uses the journal, for as long as this object lives. True
    // when no other such program runs: the entries found then are left over from one that
    // ended without giving its queues back, and may be given back now.
    bool StartRun();

    // $TALO_STATE_DIR, else $XDG_STATE_HOME/talo, else ~/.local/state/talo.
    static std::string DefaultFolder();

    std::string Path() const { return m_folder + "/redirected-queues"; }

    // Records the queue's URI, unless the queue is recorded already: then its first URI, the one
    // to give back, is kept. False, with the reason in error, when the journal cannot be written.
    bool Add(const std::string& queue, const std::string& uri, std::string& error);
    bool Remove(const std::string& queue, std::string& error);
    // The entries; a missing journal has none. Lines that are not entries are passed over.
    std::vector<Entry> Entries(std::string& error) const;
    // The URI recorded for the queue, or empty.
    std::string Find(const std::string& queue) const;

private:
    template <class Change>
    bool Update(Change change, std::string& error);

    std::string m_folder;
    int m_runLock = -1;
};
