#!/usr/bin/env python3
"""Writes the audio clip target's seed corpus: clip records in both byte orders with the
resource bytes they point into (the WAV, Ogg and MP3 seeds of the decoder target)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DECODE = os.path.join(HERE, "..", "audio_decode", "corpus")


def text(value, e):
    raw = value.encode()
    out = struct.pack(e + "I", len(raw)) + raw
    return out + b"\0" * (-len(out) % 4)


def record(e, name, load_type, channels, rate, length, offset, size, compression=0, source="clip.resource"):
    out = text(name, e)
    out += struct.pack(e + "iiiif", load_type, channels, rate, 16, length)
    out += bytes([0, 0]) + b"\0\0"
    out += struct.pack(e + "i", 0) + bytes([1, 0, 0]) + b"\0"
    out += text(source, e) + struct.pack(e + "QQ", offset, size)
    out += struct.pack(e + "i", compression)
    return out


def seed(name, flags, rec, resource):
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(bytes([flags]) + struct.pack("<I", len(rec)) + rec + resource)


def main():
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    wav = open(os.path.join(DECODE, "wav_pcm16_mono.wav"), "rb").read()
    ogg = open(os.path.join(DECODE, "ogg_stereo.ogg"), "rb").read()
    mp3 = open(os.path.join(DECODE, "mp3_mono.mp3"), "rb").read()
    filler = b"\x5a" * 37
    seed("wav_le_played", 2, record("<", "tone", 0, 1, 22050, 0.1, 37, len(wav)), filler + wav)
    seed("wav_be", 1, record(">", "tone", 1, 1, 22050, 0.1, 0, len(wav)), wav)
    # Opened in the background on the kit's loader thread, and a background open that fails.
    seed("wav_background_played", 2 | 0x10, record("<", "tone", 0, 1, 22050, 0.1, 37, len(wav)), filler + wav)
    seed("range_past_end_background", 0x10, record("<", "bad", 0, 1, 22050, 0.1, len(wav) + 10, 4), wav)
    seed("ogg_streamed", 2, record("<", "chime", 2, 2, 44100, 1.0, len(wav), len(ogg), 1), wav + ogg)
    seed("mp3_compressed", 0, record("<", "voice", 1, 1, 44100, 1.0, 0, len(mp3), 2), mp3)
    # Ranges that lie: past the file, overlapping its end, and a huge size.
    seed("range_past_end", 0, record("<", "bad", 0, 1, 22050, 0.1, len(wav) + 10, 4), wav)
    seed("range_over_end", 0, record("<", "bad", 0, 1, 22050, 0.1, 8, len(wav)), wav)
    seed("range_huge", 1, record(">", "bad", 0, 1, 22050, 0.1, 0, 1 << 40), wav)
    seed("zero_channels", 0, record("<", "none", 0, 0, 0, 0.0, 0, len(wav)), wav)
    # Downloads feeding realtime web streams, in pieces of 61 and 1085 bytes.
    seed("download_wav", 4, b"", wav)
    seed("download_ogg", 4 | 8 | 0x20, b"", ogg)
    seed("truncated_record", 0, record("<", "cut", 0, 1, 22050, 0.1, 0, len(wav))[:30], wav)


if __name__ == "__main__":
    main()
