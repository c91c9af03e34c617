#pragma once

class QKeyEvent;
class QVStarRating;

// The owner of a star rating: hears of the user's changes and gets the keys the control does
// not take. Both operations are optional.
class QVStarRatingProtocol
{
public:
    virtual ~QVStarRatingProtocol() = default;
    virtual void starsSelectionChanged(QVStarRating* sender, float rating)
    {
        (void)sender;
        (void)rating;
    }
    // A key the control passes on (Tab, Return, anything while not editable); true when the
    // delegate handled it, otherwise it goes on to the control's parent.
    virtual bool interpretKeyEvents(QVStarRating* sender, QKeyEvent* event)
    {
        (void)sender;
        (void)event;
        return false;
    }
};
