#pragma once
#include "fakes/Controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace statustest {

// Where a byte sequence starts in what the printer received; npos when it is not there.
inline size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& what, size_t from = 0)
{
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(),
                                what.begin(), what.end());
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// Opens the list and clicks the entry, as a user does.
inline void Choose(QWidget* page, int id, int position)
{
    ASSERT_TRUE(controls::Usable(page, id));
    auto* list = controls::Find<QComboBox>(page, id);
    list->showPopup();
    QAbstractItemView* view = list->view();
    const QModelIndex entry = list->model()->index(position, 0);
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
}

// A font image as the printer takes it: the header, then blocks of 256 bytes.
inline std::vector<uint8_t> FontImage(int blocks, uint8_t kind)
{
    std::vector<uint8_t> image{
        0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06, static_cast<uint8_t>(blocks & 0xFF), static_cast<uint8_t>(blocks >> 8), 0,
        0,    0,    0,    0,    kind, 0xFF};
    for (int i = 0; i < blocks * 256; ++i)
        image.push_back(static_cast<uint8_t>(i * 13 + (i >> 8)));
    return image;
}

} // namespace statustest
