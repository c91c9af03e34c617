#pragma once

#include <QtGui/QPalette>

#include <memory>

class QVFormEntry;

// How one item is to be painted. Items paint in page points (top left origin, y down) on
// whatever painter they are given: the canvas's, a zoomed one, a picture for `grab()` or a
// printer's. Only what a kind needs to know travels here; the painter carries the scale.
struct LayoutPaintContext
{
    bool selected = false;
    // The item's text is being typed in its in-place editor, which shows the words itself.
    bool edited = false;
    // Design mode: items are read-only and selectable; record mode shows live values.
    bool designMode = false;
    // For paper: no guides, no handles, no live controls, placeholders merged.
    bool printing = false;
    bool showBorders = true;
    // Tables of linked records and sub-records shade every second row.
    bool alternatingRows = true;
    bool drawBaseline = false;
    bool showTabOrders = false;
    // The colours of the surface painted on (guides and frames pick readable ones from it).
    QPalette palette;
    // The record shown or printed; null in the designer without a record.
    std::shared_ptr<QVFormEntry> record;
};
