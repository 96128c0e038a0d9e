// Test helper: writes and reads try-on movies with the runtime's standard binary formatter.
//   write DUMP OUT [--capacity C] [--intern] [--repeat-first]
//                                              build a movie from a dump file and serialize it;
//                                              --repeat-first appends the first frame object again
//   read IN DUMP                               deserialize a movie and write its dump file
//   time-write IN OUT N / time-read IN N       time N rounds of serializing (into memory) the movie read from IN,
//                                              or of deserializing IN; print milliseconds per round
// Dump file: "mode M", "frames N", then one line per frame:
//   "frame TS X Y Z JPEGHEX BODYHEX" (floats as 8 hex digits of their bits, "-" for a null array).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

namespace com.zandrel.kinect {
  public class Kinect4AzureInterface {
    public enum ColorCameraMode : int {
      _1280_x_720_30Fps = 1, _1920_x_1080_30Fps = 2, _2560_x_1440_30Fps = 3,
      _2048_x_1536_30Fps = 4, _3840_x_2160_30Fps = 5, _4096_x_3072_15Fps = 6
    }
  }
}

[Serializable]
public struct float3 {
  public float x;
  public float y;
  public float z;
}

[Serializable]
public class BodyAndImageFrame {
  public float timeStamp;
  public byte[] colorFrameData;
  public string bodyFrameData;
  public float3 rootPosition;
}

[Serializable]
public class BodyAndImageMovieData {
  public List<BodyAndImageFrame> movieFrames = new List<BodyAndImageFrame>();
  public com.zandrel.kinect.Kinect4AzureInterface.ColorCameraMode colorCameraMode;
}

public static class MovieHelper {
  static float Bits(string hex) {
    return BitConverter.ToSingle(BitConverter.GetBytes(uint.Parse(hex, NumberStyles.HexNumber)), 0);
  }
  static string Hex(float f) {
    return BitConverter.ToUInt32(BitConverter.GetBytes(f), 0).ToString("x8");
  }
  static byte[] FromHex(string hex) {
    if (hex == "-") return null;
    var bytes = new byte[hex.Length / 2];
    for (int i = 0; i < bytes.Length; ++i) bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
    return bytes;
  }
  static string ToHex(byte[] bytes) {
    if (bytes == null) return "-";
    var sb = new StringBuilder(bytes.Length * 2);
    foreach (var b in bytes) sb.Append(b.ToString("x2"));
    return sb.ToString();
  }

  static BodyAndImageMovieData ParseDump(string path, int capacity, bool intern, bool repeatFirst) {
    var data = new BodyAndImageMovieData();
    if (capacity >= 0) data.movieFrames = new List<BodyAndImageFrame>(capacity);
    foreach (var line in File.ReadAllLines(path)) {
      var f = line.Split(' ');
      if (f[0] == "mode") {
        data.colorCameraMode = (com.zandrel.kinect.Kinect4AzureInterface.ColorCameraMode)int.Parse(f[1]);
      } else if (f[0] == "frame") {
        var frame = new BodyAndImageFrame();
        frame.timeStamp = Bits(f[1]);
        frame.rootPosition.x = Bits(f[2]);
        frame.rootPosition.y = Bits(f[3]);
        frame.rootPosition.z = Bits(f[4]);
        frame.colorFrameData = FromHex(f[5]);
        var body = FromHex(f[6]);
        frame.bodyFrameData = body == null ? null : Encoding.UTF8.GetString(body);
        if (intern && frame.bodyFrameData != null) frame.bodyFrameData = string.Intern(frame.bodyFrameData);
        data.movieFrames.Add(frame);
      }
    }
    if (repeatFirst && data.movieFrames.Count > 0) data.movieFrames.Add(data.movieFrames[0]);
    return data;
  }

  static void WriteDump(BodyAndImageMovieData data, string path) {
    var sb = new StringBuilder();
    sb.Append("mode ").Append((int)data.colorCameraMode).Append('\n');
    sb.Append("frames ").Append(data.movieFrames.Count).Append('\n');
    foreach (var frame in data.movieFrames) {
      sb.Append("frame ").Append(Hex(frame.timeStamp)).Append(' ')
        .Append(Hex(frame.rootPosition.x)).Append(' ')
        .Append(Hex(frame.rootPosition.y)).Append(' ')
        .Append(Hex(frame.rootPosition.z)).Append(' ')
        .Append(ToHex(frame.colorFrameData)).Append(' ')
        .Append(ToHex(frame.bodyFrameData == null ? null : Encoding.UTF8.GetBytes(frame.bodyFrameData)))
        .Append('\n');
    }
    File.WriteAllText(path, sb.ToString());
  }

  static BodyAndImageMovieData Read(string path) {
    using (var stream = File.OpenRead(path)) {
      object root = new BinaryFormatter().Deserialize(stream);
      var data = root as BodyAndImageMovieData;
      if (data == null) throw new InvalidDataException("root is " + root.GetType().FullName);
      return data;
    }
  }

  static void Write(BodyAndImageMovieData data, string path) {
    using (var stream = File.Create(path)) new BinaryFormatter().Serialize(stream, data);
  }

  public static int Main(string[] args) {
    try {
      if (args.Length >= 3 && args[0] == "write") {
        int capacity = -1;
        bool intern = false, repeatFirst = false;
        for (int i = 3; i < args.Length; ++i) {
          if (args[i] == "--capacity") capacity = int.Parse(args[++i]);
          else if (args[i] == "--intern") intern = true;
          else if (args[i] == "--repeat-first") repeatFirst = true;
        }
        Write(ParseDump(args[1], capacity, intern, repeatFirst), args[2]);
        return 0;
      }
      if (args.Length == 3 && args[0] == "read") {
        WriteDump(Read(args[1]), args[2]);
        return 0;
      }
      if (args.Length == 4 && args[0] == "time-write") {
        var data = Read(args[1]);
        int rounds = int.Parse(args[3]);
        Write(data, args[2]);
        var memory = new MemoryStream();
        var watch = Stopwatch.StartNew();
        for (int i = 0; i < rounds; ++i) {
          memory.SetLength(0);
          new BinaryFormatter().Serialize(memory, data);
        }
        Console.WriteLine((watch.Elapsed.TotalMilliseconds / rounds).ToString("F1", CultureInfo.InvariantCulture));
        return 0;
      }
      if (args.Length == 3 && args[0] == "time-read") {
        int rounds = int.Parse(args[2]);
        Read(args[1]);
        var watch = Stopwatch.StartNew();
        int frames = 0;
        for (int i = 0; i < rounds; ++i) frames += Read(args[1]).movieFrames.Count;
        Console.WriteLine((watch.Elapsed.TotalMilliseconds / rounds).ToString("F1", CultureInfo.InvariantCulture));
        return frames >= 0 ? 0 : 1;
      }
      Console.Error.WriteLine("usage: write DUMP OUT [--capacity C] [--intern] [--repeat-first] | read IN DUMP | time-write IN OUT N | time-read IN N");
      return 2;
    } catch (Exception e) {
      Console.Error.WriteLine(e.GetType().Name + ": " + e.Message);
      return 1;
    }
  }
}
