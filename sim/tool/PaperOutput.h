#pragma once
#include "render/PageCollector.h"
#include "render/ReceiptRenderer.h"
#include "sim/Paper.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The simulator's paper: renders what the printer prints and keeps it as numbered PNG files in
// a folder (one for each cut, and one when the printer has printed nothing for a while; blank
// paper after the last cut makes none), and for a window as strips of paper. The printer calls it on its transport's thread; the main
// thread asks for the idle break and the new paper.
class PaperOutput : public sim::Paper {
public:
    struct Piece {
        QImage image; // null: blank paper
        int height = 0;
        bool cut = false; // the paper was cut after this piece (then image and height are empty)
    };

    // dir empty: no files. keepPieces: collect strips for TakePieces. say: a line for the log.
    PaperOutput(const sim::PrinterState& printer, std::string dir, bool keepPieces,
                std::function<void(const std::string&)> say);

    // Makes the folder and finds the number after the pictures already in it, where the next
    // picture begins looking for a free name. False with the reason in error.
    bool Prepare(std::string& error);

    // How long the printer is idle before its paper becomes a picture; zero: only at cuts (and
    // at the end of the run). One second unless set.
    void SetIdleBreak(std::chrono::milliseconds idle);
    // Hears of each picture written: its path, why it ended ("cut", "idle", "page full",
    // "stopped") and its height in dots. Called with the paper's lock held.
    using PictureHandler = std::function<void(const std::string& path, const char* why, int height)>;
    void SetPictureHandler(PictureHandler handler);

    void Print(const uint8_t* bytes, size_t count) override;
    void Cut() override;
    void PrintSheet(sim::Sheet sheet, const sim::PrinterState& state) override;
    void Settings(const sim::PrinterState& state, bool restart) override;

    // Ends the open page once the printer has printed nothing for a second.
    void Idle(std::chrono::steady_clock::time_point now);
    // Writes what is left at the end of the run.
    void Close();
    // The paper printed since the last call.
    std::vector<Piece> TakePieces();

private:
    // The renderer's paper goes both to the pages and to the window's pieces.
    class Tee : public render::PaperSink {
    public:
        explicit Tee(PaperOutput& owner) : m_owner(owner) {}
        void Strip(const QImage& image, int height) override { m_owner.OnStrip(image, height); }
        void Cut() override { m_owner.OnCut(); }

    private:
        PaperOutput& m_owner;
    };
    void OnStrip(const QImage& image, int height);
    void OnCut();
    void WritePage(const QImage& page, render::PageCollector::End end);

    std::mutex m_mutex;
    std::string m_dir;
    bool m_keepPieces;
    std::function<void(const std::string&)> m_say;
    int m_nextNumber = 1;
    std::vector<Piece> m_pieces;
    std::chrono::steady_clock::time_point m_lastPrint{};
    std::chrono::milliseconds m_idleBreak{1000};
    const char* m_finishWhy = "idle"; // why the page Finish ends ends
    PictureHandler m_onPicture;
    render::PageCollector m_collector;
    Tee m_tee{*this};
    render::ReceiptRenderer m_renderer;
};
