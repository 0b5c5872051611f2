#pragma once

namespace kelvor {

// The owner of a data-server connection, asked during long operations whether to abandon them.
class CancelCallback {
public:
    virtual ~CancelCallback() = default;
    virtual bool cancel() = 0;
};

}  // namespace kelvor
