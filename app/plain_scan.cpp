// The scan loop on the text screen, with the variables that the intake step
// changes for every sample held in locals, so that they stay in registers
// between bit cells. Its passes are those of the loop in app/flow.cpp
// without the display steps. The values are written back before any routine
// that can read them runs (COMPARE, SAVEFIAD) and whenever the loop is left,
// and everything derived from the converter state is taken again after it.
#include <array>
#include <cmath>

#include "app/converter.hpp"
#include "decoder/intake.hpp"

namespace tarnu {

namespace {
class HeldIntake {
public:
    explicit HeldIntake(Converter& c) : c_(c), BITZ(c.BITZ) { load(); }
    ~HeldIntake() {
        if (held_) store();
    }
    HeldIntake(const HeldIntake&) = delete;
    HeldIntake& operator=(const HeldIntake&) = delete;

    void load() {
        Q = c_.Q, PA = c_.PA, F1 = c_.F1, ICOUNTER = c_.ICOUNTER, CNTDWN = c_.CNTDWN;
        AABS = c_.AABS, PAABS = c_.PAABS, MAXBIT = c_.MAXBIT, MAXDIFF = c_.MAXDIFF;
        last_entry_ = last_entry(static_cast<double>(c_.THRES) + c_.BITLEN);
        file_ = c_.read_file();
        base_ = static_cast<int64_t>(c_.BASVER);
        last_read_ = -1;
        // Only COMPARE and SAVEFIAD change what the save trigger tests.
        save_due_ = c_.RECS < c_.CURRREC && c_.RECOK == 0;
        held_ = true;
    }
    void store() {
        c_.Q = Q, c_.PA = PA, c_.F1 = F1, c_.ICOUNTER = ICOUNTER, c_.CNTDWN = CNTDWN;
        c_.AABS = AABS, c_.PAABS = PAABS, c_.MAXBIT = MAXBIT, c_.MAXDIFF = MAXDIFF;
        if (last_read_ >= 0) c_.VARSTRINGS[0] = static_cast<char>(last_read_);
        last_read_ = -1;
        held_ = false;
    }
    // Should COMPARE end the run, the converter already holds every value.
    void COMPARE() {
        store();
        c_.COMPARE();
        load();
    }

    // The positioned byte read, with the file and the base chosen once; the
    // read buffer VARSTRINGS gets the last byte when the values are stored.
    int read_byte(int64_t position) {
        if (file_ == nullptr) return 0;
        last_read_ = file_->at(position - base_);
        return last_read_;
    }

    bool past_length_limit() const { return ICOUNTER > last_entry_; }
    bool save_due() const { return save_due_; }

private:
    // The largest cell index within the length limit: an index is past
    // `limit` (THRES + BITLEN), or past 64, exactly when it exceeds this.
    // A limit that is not a number is never passed.
    static int last_entry(double limit) {
        if (!(limit < 64)) return 64;
        if (limit < -40000) return -40000;
        return static_cast<int>(std::floor(limit));
    }

    Converter& c_;
    bool held_ = false;
    bool save_due_ = false;
    int last_entry_ = 64;
    ByteFile* file_ = nullptr;
    int64_t base_ = 0;
    int last_read_ = -1;

public:
    std::array<int16_t, 65>& BITZ;
    int16_t Q = 0, PA = 0, F1 = 0, ICOUNTER = 0, CNTDWN = 0, AABS = 0, PAABS = 0, MAXBIT = 0, MAXDIFF = 0;
};
}  // namespace

void Converter::scan_plain() {
    HeldIntake held(*this);
    // The limit never moves; I is kept in step for the routines that read it.
    const int64_t limit = LIMIT;
    for (int64_t i = I; i <= limit; i = ++I) {
        intake_step(held, held.read_byte(i));
        if (held.save_due()) {
            held.store();
            SAVEFIAD();
            held.load();
        }
        con.tick();
    }
}

}  // namespace tarnu
