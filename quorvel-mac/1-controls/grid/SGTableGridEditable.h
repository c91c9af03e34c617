#pragma once

// Adopted by cells that change on the first click into their content (a check box) instead of
// being selected first.
class SGTableGridEditable
{
public:
    virtual ~SGTableGridEditable() = default;
    // An optional property; false is what "not implemented" means.
    virtual bool implementsEditOnFirstClick() const { return false; }
    virtual bool editOnFirstClick() const { return false; }
};
