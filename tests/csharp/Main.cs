// Drives the C# class of docs/windows.md: one line of output per call, for the test
// to compare with the library's own results.
using System;

static class Program
{
    static int Main(string[] args)
    {
        // args: passphrase, then texts; the last argument is a file to encrypt.
        string passphrase = args[0];
        for (int i = 1; i < args.Length - 1; ++i)
        {
            string encrypted = Zelkcrypt.AesEncrypt(args[i], passphrase);
            Console.WriteLine("aes " + encrypted);
            Console.WriteLine("back " + Zelkcrypt.AesDecrypt(encrypted, passphrase));
            Console.WriteLine("blowfish " + Zelkcrypt.BlowfishEncrypt(args[i], passphrase, 12345u));
        }
        string source = args[args.Length - 1];
        Console.WriteLine("file " + Zelkcrypt.blowfishencfile(source, source + ".enc", passphrase));
        Console.WriteLine("missing " + Zelkcrypt.blowfishencfile(source + ".missing", source + ".out", passphrase));
        return 0;
    }
}
