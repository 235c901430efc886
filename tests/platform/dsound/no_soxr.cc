// A library named as libsoxr but without its functions: the dsound test run over it shows how the
// mixer goes on when the resampler cannot be opened.
extern "C" {
int orvane_not_the_resampler = 0;
}
