#pragma once
// The journal of print queues this program has stopped to keep their port free: for each, the
// state it was in before and its device URI (which the program leaves as it is). An entry is
// written before its queue is changed and removed once the queue is known to be as it was, so
// a program that is killed in between, or that loses the scheduler's reply, leaves the entry
// behind and the next start can put the queue right.
//
// One small text file, "queue<TAB>state<TAB>uri" a line, replaced whole on every change
// (written beside and renamed over it). Changes are made under a lock file next to it, so
// programs running at the same time keep each other's entries.
//
// Whoever can write the journal decides which queues the next start changes, so its folder
// must belong to the user and be writable by no one else, and its files are the user's own
// (0600, never reached through a symbolic link). A folder that is not safe is refused, with
// the reason, and nothing is recorded in it.
#include <string>
#include <vector>

class QueueJournal {
public:
    struct Entry {
        std::string queue;
        std::string stateBefore; // the scheduler's word for it: "idle", "processing"
        std::string uri;         // the device, as it was and stays
        bool operator==(const Entry&) const = default;
    };

    // folder: where the journal lives; made (owner only) when first written. An empty folder
    // is refused: there was nowhere safe to keep the journal.
    explicit QueueJournal(std::string folder);
    ~QueueJournal();
    QueueJournal(const QueueJournal&) = delete;
    QueueJournal& operator=(const QueueJournal&) = delete;

    // Marks this program as one that uses the journal, for as long as this object lives. True
    // when no other such program runs: the entries found then are left over from one that
    // ended without giving its queues back, and may be given back now. False with the reason
    // in error when the journal's folder cannot be used.
    bool StartRun(std::string& error);

    // $TALO_STATE_DIR, else $XDG_STATE_HOME/talo, else ~/.local/state/talo with the home
    // folder from $HOME or the user database; empty when there is no home folder (never a
    // folder others share, such as /tmp).
    static std::string DefaultFolder();

    std::string Path() const { return m_folder + "/redirected-queues"; }

    // Makes the folder if needed and checks that only this user can change it; false with the
    // reason otherwise.
    bool CheckFolder(std::string& error) const;

    // Records the entry, in place of any earlier one for the same queue (that one no longer
    // says how the queue was before this change). False, with the reason in error, when the
    // journal cannot be written.
    bool Record(const Entry& entry, std::string& error);
    bool Remove(const std::string& queue, std::string& error);
    // The entries; a missing journal has none. Lines that are not entries are passed over.
    std::vector<Entry> Entries(std::string& error) const;

private:
    template <class Change>
    bool Update(Change change, std::string& error);

    std::string m_folder;
    int m_runLock = -1;
};
