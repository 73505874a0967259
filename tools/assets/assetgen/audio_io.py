"""WAV writing and Ogg Vorbis encoding with fixed settings, so files are reproducible."""
import os
import subprocess
import tempfile
import wave

from .synth import SR, to_int16

OGG_QUALITY = '4'


def write_wav(path, samples, channels=1):
    """samples: mono array, or a (2, n) array for stereo."""
    data = to_int16(samples.T if channels == 2 else samples)
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(data.tobytes())


def write_ogg(path, stereo, serial):
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, 'in.wav')
        write_wav(wav, stereo, 2)
        subprocess.run(['oggenc', '-Q', '-q', OGG_QUALITY, '--serial', str(serial),
                        '-o', path, wav], check=True)
